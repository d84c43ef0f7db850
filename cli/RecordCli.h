#pragma once

#include "ConnWatch.h"
#include "HistoryStore.h"
#include "TrafficCli.h"

#include <cstdio>
#include <string>
#include <unordered_map>

class ConnPlatform;
class SockDestroyListener;

/// The users of owners: a process's user from its /proc entry, a user's name from the password database, each
/// asked once (the database is a file read anew at every question; a thousand events a second ask often).
class OwnerUsers
{
public:
    explicit OwnerUsers(std::string procRoot = "/proc") : m_procRoot(std::move(procRoot)) {}
    /** @brief The name (or number) of the user of a process; empty when it is gone. */
    std::string userOf(uint32_t pid);
    /** @brief Forgets the processes (a process number may come back for another process), keeps the names. */
    void newLook() { m_uids.clear(); }

private:
    std::string m_procRoot;
    std::unordered_map<uint32_t, int64_t> m_uids; ///< pid -> uid, -1 when gone
    std::unordered_map<int64_t, std::string> m_names;
};

/** @brief The history's record of a change-stream event seen at timeMs (milliseconds since the epoch). */
history::ConnEvent HistoryEventOf(const WatchEvent& e, int64_t timeMs, OwnerUsers& users);

/** @brief The history file when none is given: history.db3 in Linkwatch's data folder; empty when no home folder is
 * known. */
std::string DefaultHistoryFile();

/**
 * @brief --record: the change stream of `options` (family, type, interval) into the history file at `file` (the
 * default one when empty) until SIGINT or SIGTERM: every endpoint there at the start, then every one opened, closed
 * or short. Rows left open by a recorder that ended without closing them are closed at the start, the ones still
 * open at the end at the end. A second recorder on the same file waits quietly and takes over when the first stops.
 * Returns the exit status (1 when the file cannot be opened or written).
 */
int RunRecord(ConnPlatform& conns, SockDestroyListener* destroyListener, WatchOptions options, const std::string& file,
              FILE* err, const history::StoreOptions& storeOptions = {});
