#pragma once
// The connection history: every endpoint the change stream reports, kept in an SQLite file. Plain C++ over the
// SQLite C library (no Qt), so that a recorder without a window can run it on a server.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace history {

/// One event of the change stream, as the recorder takes it.
struct ConnEvent
{
    enum class Kind : uint8_t { Opened, Closed, Short };
    Kind kind = Kind::Opened;
    uint64_t cookie = 0;  ///< the socket's identity: pairs an endpoint's closing with its opening
    int64_t timeMs = 0;   ///< when it was seen (milliseconds since the epoch)
    int protocol = 6;     ///< 6 TCP, 17 UDP
    int family = 4;       ///< 4 or 6
    std::string localAddress; ///< numeric text
    uint16_t localPort = 0;
    std::string remoteAddress; ///< numeric text; empty for a listening or unconnected socket
    uint16_t remotePort = 0;
    int state = -1;       ///< last TCP state (the program's number, as in ConnStateNames), -1 none
    uint32_t pid = 0;     ///< 0: owner unknown
    std::string processName;
    std::string executable;
    std::string user;
    std::optional<uint64_t> bytesSent;     ///< final counts, where known
    std::optional<uint64_t> bytesReceived;
};

/// One stored row.
struct HistoryRow
{
    int64_t id = 0;
    int64_t firstSeenMs = 0;
    std::optional<int64_t> closedMs; ///< none while open
    int protocol = 0;
    int family = 0;
    std::string localAddress;
    uint16_t localPort = 0;
    std::string remoteAddress;
    uint16_t remotePort = 0;
    int state = -1;
    uint32_t pid = 0;
    std::string processName;
    std::string executable;
    std::string user;
    std::optional<uint64_t> bytesSent;
    std::optional<uint64_t> bytesReceived;
    bool isShort = false;
};

/// What a query asks for; empty fields match everything.
struct HistoryFilter
{
    std::optional<int64_t> sinceMs; ///< first seen at or after
    std::optional<int64_t> untilMs; ///< first seen before
    std::string processName;        ///< exact name
    std::string remoteAddress;      ///< numeric text
    std::optional<uint16_t> port;   ///< local or remote
    std::optional<int> protocol;    ///< 6 or 17
};

/// Where the next page starts: the last row of the page before (rows come newest first).
struct PageKey
{
    int64_t firstSeenMs = 0;
    int64_t id = 0;
};

/// A process's totals over a time range.
struct ProcessSummary
{
    std::string processName;
    int64_t connections = 0;
    uint64_t bytesSent = 0;
    uint64_t bytesReceived = 0;
    int64_t firstSeenMs = 0;
    int64_t lastSeenMs = 0;
};

struct StoreOptions
{
    std::chrono::milliseconds commitInterval{3000}; ///< longest time events wait for their transaction
    size_t commitEvents = 2000;                    ///< or this many events, whichever comes first
    std::chrono::hours maxAge{24 * 30};            ///< rows closed longer ago than this go
    int64_t maxBytes = 256ll * 1024 * 1024;        ///< the rows' share of the file stays below this
    int pruneRows = 500;                           ///< rows deleted at most per prune step
    bool resetIfDamaged = false; ///< a damaged file is kept beside (renamed) and a fresh one started
    std::function<int64_t()> wallClockMs; ///< the time pruning counts from (empty: the system's clock)
    bool fullCheck = false;      ///< read the whole file at opening (slow on a large file) to find damage
};

/**
 * @brief The history file: records events in batches (one transaction every few seconds or every few thousand
 * events, never one per event), prunes by age and size a little at a time, and answers paged queries.
 *
 * Only one store writes a file at a time: the writer holds an exclusive lock on "<file>.lock". Another store on the
 * same file opens as a reader, drops the events it is given and takes over the writing once the lock is free. Every
 * call that can fail returns false with one line of text in why; after a failed write the store stops writing
 * (isWriting() is false) and keeps nothing half written: a batch is committed whole or not at all.
 */
class HistoryStore
{
public:
    enum class Mode { Record, ReadOnly };
    static constexpr int SchemaVersion = 1;

    HistoryStore() = default;
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    /** @brief Opens (or, to record, creates) the file at path. */
    bool open(const std::string& path, Mode mode, const StoreOptions& options, std::string& why);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    /** @brief Whether this store holds the writer's lock (another recorder may have it). */
    bool isWriting() const { return m_writing; }
    /** @brief Where a damaged file was kept when the store started a fresh one (empty if it did not). */
    const std::string& keptDamagedFile() const { return m_keptDamaged; }

    /** @brief Takes an event; commits when the batch is due. False (with why) when a commit failed. */
    bool add(const ConnEvent& event, std::string& why);
    /** @brief Commits when the batch is due by time (call it now and then when no events come) and takes over the
     * writing once another recorder has let go. */
    bool tick(std::string& why);
    /** @brief Commits what is pending now. */
    bool flush(std::string& why);
    /** @brief Marks every row still open as closed at atMs: at the start and end of a recording, endpoints whose
     * closing nobody saw. */
    bool closeOpenRows(int64_t atMs, std::string& why);
    /** @brief Events waiting for their transaction. */
    size_t pending() const { return m_pending.size(); }

    /** @brief Rows matching filter, newest first (first seen, then id), at most limit, after `after` if given. */
    bool query(const HistoryFilter& filter, int limit, const std::optional<PageKey>& after,
               std::vector<HistoryRow>& rows, std::string& why);
    /** @brief Per process name: connections, bytes and first and last seen over rows matching filter. */
    bool summary(const HistoryFilter& filter, std::vector<ProcessSummary>& out, std::string& why);
    /** @brief One prune step now: deletes at most pruneRows rows past the age or beyond the size. Returns the
     * number deleted in removed. */
    bool prune(int64_t nowMs, int& removed, std::string& why);
    /** @brief The rows' share of the file in bytes (pages in use). */
    int64_t usedBytes();

private:
    bool openFile(const std::string& path, bool create, std::string& why);
    bool checkSchema(bool create, std::string& why);
    bool tryBecomeWriter(std::string& why);
    bool prepareWriter(std::string& why);
    bool commitPending(std::string& why);
    bool exec(const char* sql, std::string& why);
    bool queryBranch(const HistoryFilter& filter, std::optional<int64_t> owner, int portSide, int limit,
                     const std::optional<PageKey>& after, std::vector<HistoryRow>& rows, std::string& why);
    std::string sqliteError(const char* doing) const;
    /** @brief Runs a query: bind fills its values, onRow takes each row; false (with why) when it fails. */
    bool readEach(const std::string& sql, const std::function<void(sqlite3_stmt*)>& bind,
                  const std::function<void(sqlite3_stmt*)>& onRow, std::string& why);
    /** @brief The id of the row find selects, inserted with add when missing; -1 with why on failure. */
    int64_t findOrAdd(sqlite3_stmt* find, sqlite3_stmt* add, const std::function<void(sqlite3_stmt*)>& bind,
                      std::string& why);
    int64_t ownerId(const ConnEvent& e, std::string& why);
    int64_t addressId(const std::string& packed, std::string& why);
    void stopWriting();

    sqlite3* m_db = nullptr;
    std::string m_path;
    StoreOptions m_options;
    Mode m_mode = Mode::ReadOnly;
    bool m_writing = false;
    bool m_failed = false; ///< a write failed: no more writing until the file is opened anew
    int m_lockFd = -1;
    int m_lastOpenCode = 0; ///< the SQLite result that made the last opening fail
    std::string m_keptDamaged;
    std::vector<ConnEvent> m_pending;
    std::chrono::steady_clock::time_point m_batchStart{};
    std::chrono::steady_clock::time_point m_lastLockTry{};
    std::unordered_map<std::string, int64_t> m_owners;    ///< name, executable and user -> owner row
    std::unordered_map<std::string, int64_t> m_addresses; ///< address in its stored form -> its row
    sqlite3_stmt* m_insert = nullptr;
    sqlite3_stmt* m_close = nullptr;
    sqlite3_stmt* m_findOwner = nullptr;
    sqlite3_stmt* m_addOwner = nullptr;
    sqlite3_stmt* m_findAddr = nullptr;
    sqlite3_stmt* m_addAddr = nullptr;
};

/** @brief Address text to its stored form (4 or 16 bytes); empty for empty or unreadable text. */
std::string PackAddress(const std::string& text);
/** @brief The stored form back to text. */
std::string UnpackAddress(const std::string& packed);

} // namespace history
