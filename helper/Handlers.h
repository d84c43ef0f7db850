#pragma once

#include "linux/HelperProtocol.h"

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

class Audit;

/** @brief Every process's sockets, with each process's start time and executable. */
helperproto::OwnersReply CollectOwners(const char* procRoot);

/**
 * @brief SIGKILL to pid while it is the process that started at start; 0, EPERM (pid 0 or 1, a kernel
 * thread), ESTALE (the id now names another process), ESRCH (gone, or a thread's id), kStatusNotRecorded
 * (no log took the record, so nothing was done) or the errno of the signal. Refusals and failures are
 * recorded too.
 */
int KillIfStartedAt(const helperproto::KillRequest& r, uid_t caller, Audit& audit);

/**
 * @brief Cuts the one TCP connection with exactly these addresses and ports; 0, EPERM for a listener,
 * ENOENT when there is no such socket, kStatusNotRecorded, or an errno value. Recorded as a kill is.
 */
int DestroyConnection(const helperproto::DestroyRequest& r, uid_t caller, Audit& audit);

/**
 * @brief Reads start time (field 22) and the flags (field 9) out of the text of /proc/<pid>/stat, and the
 * name between its parentheses; false when malformed.
 */
bool ParseStatFields(const char* text, size_t size, uint64_t& start, uint32_t& flags, std::string* name = nullptr);
