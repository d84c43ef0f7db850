#pragma once

#include <QString>

#include <cstdint>
#include <vector>

/// How a probe's connect stands. Failed: the probe could not start (no descriptor left and the like).
enum class ProbeState { Pending, Open, Closed, Failed };

/**
 * @brief The system calls of a TCP connect scan: name resolution and non-blocking connects. The Linux
 * implementation lives in linux/; tests replace parts of it (for instance the resolver).
 */
class ScanPlatform
{
public:
    virtual ~ScanPlatform() = default;

    /** @brief Resolves a host name or dotted address to one IPv4 address (network byte order); false when none. */
    virtual bool resolveIPv4(const QString& host, uint32_t& address) = 0;

    /**
     * @brief Starts a non-blocking connect; returns the socket while Pending, -1 when it ended at once (`state`).
     * When the probe cannot start at all, `state` is Failed and `error` the system's error number.
     */
    virtual int startConnect(uint32_t address, uint16_t port, ProbeState& state, int& error) = 0;

    /** @brief Waits at most `timeoutMs` until some sockets finish connecting; sets `done[i]` for those. */
    virtual void waitConnects(const std::vector<int>& sockets, std::vector<char>& done, int timeoutMs) = 0;

    /** @brief The outcome of a finished connect: Open only when connected to another socket than itself. */
    virtual ProbeState connectOutcome(int socket) = 0;

    /** @brief Closes a probe socket (a connected one gracefully). */
    virtual void closeSocket(int socket) = 0;

    /** @brief How many probe sockets may be open at the same time, leaving room for the descriptors already open. */
    virtual int maxSockets() = 0;
};
