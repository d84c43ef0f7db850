#pragma once

#include "TcpTraffic.h"

#include <cstddef>
#include <cstdint>

/**
 * @brief Reads the kernel's tcp_info record (the INET_DIAG_INFO attribute) of `size` bytes into `out`. Fields
 * beyond the end of a short record stay absent, anything past the fields known here is ignored; `linuxState` (the
 * kernel's TCP state) tells whether the peer's FIN, which counts in the bytes received, is to be taken off (in
 * close_wait, last_ack and closing; a closed socket's record is left as it is). Returns whether the record had any
 * figure.
 */
bool ParseTcpInfo(const void* data, size_t size, int linuxState, TcpTraffic& out);

/** @brief The record's bytes acknowledged as the kernel counts them (its SYN and FIN one each); false when absent. */
bool ParseTcpInfoBytesAcked(const void* data, size_t size, uint64_t& acked);
