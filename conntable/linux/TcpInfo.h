#pragma once

#include "TcpTraffic.h"

#include <cstddef>

/**
 * @brief Reads the kernel's tcp_info record (the INET_DIAG_INFO attribute) of `size` bytes into `out`. Fields
 * beyond the end of a short record stay absent, anything past the fields known here is ignored; `linuxState` (the
 * kernel's TCP state) tells whether the peer's FIN, which counts in the bytes received, is to be taken off. Returns whether the record had any figure.
 */
bool ParseTcpInfo(const void* data, size_t size, int linuxState, TcpTraffic& out);
