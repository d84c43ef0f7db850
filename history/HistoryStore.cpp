#include "HistoryStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace history {

namespace {

constexpr const char* kSchema = R"(
CREATE TABLE owner(id INTEGER PRIMARY KEY, name TEXT NOT NULL, exe TEXT NOT NULL, user TEXT NOT NULL,
                   UNIQUE(name, exe, user));
CREATE TABLE addr(id INTEGER PRIMARY KEY, a BLOB NOT NULL UNIQUE);
CREATE TABLE conn(
    id INTEGER PRIMARY KEY,
    first_seen INTEGER NOT NULL,
    duration INTEGER,
    proto INTEGER NOT NULL,
    family INTEGER NOT NULL,
    laddr INTEGER REFERENCES addr(id),
    lport INTEGER NOT NULL,
    raddr INTEGER REFERENCES addr(id),
    rport INTEGER NOT NULL,
    state INTEGER,
    pid INTEGER,
    owner INTEGER REFERENCES owner(id),
    sent INTEGER,
    recv INTEGER,
    short INTEGER NOT NULL DEFAULT 0,
    cookie INTEGER);
CREATE INDEX conn_time ON conn(first_seen);
CREATE INDEX conn_owner ON conn(owner, first_seen);
CREATE INDEX conn_remote ON conn(raddr, first_seen);
CREATE INDEX conn_rport ON conn(rport, first_seen);
CREATE INDEX conn_lport ON conn(lport, first_seen);
CREATE UNIQUE INDEX conn_open ON conn(cookie) WHERE cookie IS NOT NULL;
)";

// An endpoint seen again (a second recorder taking over announces what is open) stays one row.
constexpr const char* kInsert = R"(
INSERT INTO conn(first_seen, duration, proto, family, laddr, lport, raddr, rport, state, pid, owner, sent, recv, short,
                 cookie)
VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)
ON CONFLICT(cookie) WHERE cookie IS NOT NULL DO UPDATE SET state = excluded.state,
    pid = coalesce(excluded.pid, pid), owner = coalesce(excluded.owner, owner)
)";

constexpr const char* kClose = R"(
UPDATE conn SET duration = max(0, ?1 - first_seen), state = coalesce(?2, state), sent = coalesce(?3, sent), recv = coalesce(?4, recv),
    pid = coalesce(pid, ?5), owner = coalesce(owner, ?6), cookie = NULL
WHERE cookie = ?7
)";

std::string ownerKey(const ConnEvent& e)
{
    std::string k = e.processName;
    k += '\0';
    k += e.executable;
    k += '\0';
    k += e.user;
    return k;
}

// The "in-header database size" counts pages the file must hold; a shorter file lost its end.
bool truncatedFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned char h[100];
    ssize_t n = ::pread(fd, h, sizeof h, 0);
    struct stat st
    {
    };
    fstat(fd, &st);
    ::close(fd);
    if (n != ssize_t(sizeof h) || std::memcmp(h, "SQLite format 3", 16) != 0)
        return false;
    auto be32 = [&](int at) {
        return (uint32_t(h[at]) << 24) | (uint32_t(h[at + 1]) << 16) | (uint32_t(h[at + 2]) << 8) | h[at + 3];
    };
    uint32_t pageSize = (uint32_t(h[16]) << 8) | h[17];
    if (pageSize == 1)
        pageSize = 65536;
    uint32_t pages = be32(28);
    if (pages == 0 || be32(24) != be32(92))
        return false; // the size field is not kept up to date: nothing to compare
    return uint64_t(st.st_size) < uint64_t(pages) * pageSize;
}

// Owners and addresses remembered by the writer; past this many it starts over (memory stays bounded).
constexpr size_t kIdCacheSize = 20000;

bool isDamage(int code)
{
    code &= 0xff;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

} // namespace

std::string PackAddress(const std::string& text)
{
    if (text.empty())
        return {};
    unsigned char buf[16];
    if (inet_pton(AF_INET, text.c_str(), buf) == 1)
        return std::string(reinterpret_cast<char*>(buf), 4);
    if (inet_pton(AF_INET6, text.c_str(), buf) == 1)
        return std::string(reinterpret_cast<char*>(buf), 16);
    return {};
}

std::string UnpackAddress(const std::string& packed)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (packed.size() == 4)
        inet_ntop(AF_INET, packed.data(), text, sizeof text);
    else if (packed.size() == 16)
        inet_ntop(AF_INET6, packed.data(), text, sizeof text);
    return text;
}

HistoryStore::~HistoryStore()
{
    close();
}

std::string HistoryStore::sqliteError(const char* doing) const
{
    std::string why = std::string(doing) + " " + m_path + ": ";
    int code = m_db ? sqlite3_errcode(m_db) : SQLITE_ERROR;
    int sys = m_db ? sqlite3_system_errno(m_db) : 0;
    switch (code & 0xff) {
    case SQLITE_FULL:
        why += "the disk is full";
        break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        why += "the file is damaged";
        break;
    case SQLITE_READONLY:
        why += "the file or its folder is read-only";
        break;
    default:
        why += m_db ? sqlite3_errmsg(m_db) : "out of memory";
        if (sys == EFBIG || sys == ENOSPC || sys == EDQUOT)
            why += " (the disk is full)";
        else if (sys != 0)
            why += std::string(" (") + std::strerror(sys) + ")";
    }
    return why;
}

bool HistoryStore::exec(const char* sql, std::string& why)
{
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    why = sqliteError("Cannot use the history file");
    return false;
}

bool HistoryStore::open(const std::string& path, Mode mode, const StoreOptions& options, std::string& why)
{
    close();
    m_path = path;
    m_mode = mode;
    m_options = options;
    m_keptDamaged.clear();
    m_failed = false;
    bool create = mode == Mode::Record;
    if (openFile(path, create, why))
        return mode == Mode::ReadOnly || tryBecomeWriter(why);
    bool damaged = isDamage(m_lastOpenCode);
    close();
    if (!damaged || !create || !options.resetIfDamaged)
        return false;
    // Keep the damaged file (and its journal) beside, under a name with the time, and start afresh.
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
    std::string kept = path + ".damaged-" + stamp;
    for (int i = 2; access(kept.c_str(), F_OK) == 0 && i < 100; ++i)
        kept = path + ".damaged-" + stamp + "-" + std::to_string(i);
    if (std::rename(path.c_str(), kept.c_str()) != 0) {
        why = "Cannot set the damaged history file " + path + " aside: " + std::strerror(errno);
        return false;
    }
    std::rename((path + "-wal").c_str(), (kept + "-wal").c_str());
    ::unlink((path + "-shm").c_str());
    std::string damageWhy = why;
    if (!openFile(path, true, why) || !tryBecomeWriter(why)) {
        close();
        return false;
    }
    m_keptDamaged = kept;
    why = damageWhy + "; kept as " + kept + " and started a fresh file";
    return true;
}

bool HistoryStore::openFile(const std::string& path, bool create, std::string& why)
{
    m_lastOpenCode = SQLITE_OK;
    int flags = (create ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        m_lastOpenCode = rc;
        why = sqliteError(create ? "Cannot create the history file" : "Cannot open the history file");
        if ((rc & 0xff) == SQLITE_CANTOPEN)
            why = std::string(create ? "Cannot create the history file " : "Cannot open the history file ") + path +
                  ": " + std::strerror(sqlite3_system_errno(m_db) ? sqlite3_system_errno(m_db) : ENOENT);
        return false;
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, 2000);
    if (truncatedFile(path)) {
        m_lastOpenCode = SQLITE_CORRUPT;
        why = "Cannot open the history file " + path + ": the file is damaged (shorter than it says)";
        return false;
    }
    return checkSchema(create, why);
}

bool HistoryStore::checkSchema(bool create, std::string& why)
{
    auto fail = [&](const char* doing) {
        m_lastOpenCode = sqlite3_errcode(m_db);
        why = sqliteError(doing);
        return false;
    };
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_db, "PRAGMA user_version", -1, &st, nullptr) != SQLITE_OK)
        return fail("Cannot open the history file");
    int version = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
    sqlite3_finalize(st);
    if (version < 0)
        return fail("Cannot open the history file");
    int tables = -1;
    if (sqlite3_prepare_v2(m_db, "SELECT count(*) FROM sqlite_schema", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        tables = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    if (tables < 0)
        return fail("Cannot open the history file");
    if (version > SchemaVersion) {
        why = "Cannot open the history file " + m_path + ": it was written by a newer Linkwatch (format " +
              std::to_string(version) + ")";
        return false;
    }
    if (version == 0 && tables > 0) {
        m_lastOpenCode = SQLITE_NOTADB;
        why = "Cannot open the history file " + m_path + ": the file is damaged (not a connection history)";
        return false;
    }
    if (version == 0) {
        if (!create) {
            why = "Cannot open the history file " + m_path + ": it holds no history yet";
            return false;
        }
        // Pages freed by pruning go back to the system a few at a time.
        std::string sql = std::string("PRAGMA auto_vacuum = INCREMENTAL; PRAGMA journal_mode = WAL; BEGIN IMMEDIATE;") +
                          kSchema + "PRAGMA user_version = " + std::to_string(SchemaVersion) + "; COMMIT;";
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            return fail("Cannot create the history file");
        }
        return true;
    }
    // Reading both ends of the main index finds most damage without reading the whole file.
    const char* probe = "SELECT (SELECT min(first_seen) FROM conn), (SELECT max(first_seen) FROM conn), "
                        "(SELECT count(*) FROM owner)";
    if (sqlite3_prepare_v2(m_db, probe, -1, &st, nullptr) != SQLITE_OK)
        return fail("Cannot open the history file");
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW)
        return fail("Cannot open the history file");
    if (m_options.fullCheck) {
        if (sqlite3_prepare_v2(m_db, "PRAGMA quick_check(1)", -1, &st, nullptr) != SQLITE_OK)
            return fail("Cannot open the history file");
        rc = sqlite3_step(st);
        bool ok = rc == SQLITE_ROW && std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok") == 0;
        sqlite3_finalize(st);
        if (!ok) {
            m_lastOpenCode = SQLITE_CORRUPT;
            why = "Cannot open the history file " + m_path + ": the file is damaged";
            return false;
        }
    }
    if (create && !exec("PRAGMA journal_mode = WAL", why))
        return false;
    return true;
}

bool HistoryStore::tryBecomeWriter(std::string& why)
{
    m_lastLockTry = std::chrono::steady_clock::now();
    if (m_lockFd < 0) {
        m_lockFd = ::open((m_path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_lockFd < 0) {
            why = "Cannot create the history file's lock " + m_path + ".lock: " + std::strerror(errno);
            return false;
        }
    }
    if (flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return true; // another recorder writes; this one stays quiet and tries again later
        why = "Cannot lock the history file " + m_path + ": " + std::strerror(errno);
        return false;
    }
    if (!prepareWriter(why)) {
        flock(m_lockFd, LOCK_UN);
        return false;
    }
    m_writing = true;
    return true;
}

bool HistoryStore::prepareWriter(std::string& why)
{
    // NORMAL in WAL mode: a killed process loses nothing committed; only a power cut can lose the last batches.
    if (!exec("PRAGMA synchronous = NORMAL; PRAGMA journal_size_limit = 16777216", why))
        return false;
    if (sqlite3_prepare_v3(m_db, kInsert, -1, SQLITE_PREPARE_PERSISTENT, &m_insert, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v3(m_db, kClose, -1, SQLITE_PREPARE_PERSISTENT, &m_close, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v3(m_db, "SELECT id FROM owner WHERE name = ?1 AND exe = ?2 AND user = ?3", -1,
                           SQLITE_PREPARE_PERSISTENT, &m_findOwner, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v3(m_db, "INSERT INTO owner(name, exe, user) VALUES(?1, ?2, ?3)", -1, SQLITE_PREPARE_PERSISTENT,
                           &m_addOwner, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v3(m_db, "SELECT id FROM addr WHERE a = ?1", -1, SQLITE_PREPARE_PERSISTENT, &m_findAddr,
                           nullptr) != SQLITE_OK ||
        sqlite3_prepare_v3(m_db, "INSERT INTO addr(a) VALUES(?1)", -1, SQLITE_PREPARE_PERSISTENT, &m_addAddr,
                           nullptr) != SQLITE_OK) {
        why = sqliteError("Cannot use the history file");
        return false;
    }
    return true;
}

void HistoryStore::stopWriting()
{
    for (sqlite3_stmt** st : {&m_insert, &m_close, &m_findOwner, &m_addOwner, &m_findAddr, &m_addAddr}) {
        sqlite3_finalize(*st);
        *st = nullptr;
    }
    if (m_lockFd >= 0)
        flock(m_lockFd, LOCK_UN);
    m_writing = false;
    m_owners.clear();
    m_addresses.clear();
}

void HistoryStore::close()
{
    if (m_db && m_writing) {
        std::string ignored;
        commitPending(ignored);
    }
    stopWriting();
    m_pending.clear();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = -1;
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

bool HistoryStore::add(const ConnEvent& event, std::string& why)
{
    if (!m_db || m_mode != Mode::Record) {
        why = "The history file is not open for recording";
        return false;
    }
    if (!m_writing)
        return tick(why);
    if (m_pending.empty())
        m_batchStart = std::chrono::steady_clock::now();
    m_pending.push_back(event);
    if (m_pending.size() >= m_options.commitEvents)
        return commitPending(why);
    return tick(why);
}

bool HistoryStore::tick(std::string& why)
{
    if (!m_db || m_mode != Mode::Record)
        return true;
    auto now = std::chrono::steady_clock::now();
    if (!m_writing) {
        if (!m_failed && now - m_lastLockTry >= m_options.commitInterval)
            return tryBecomeWriter(why);
        return true;
    }
    if (!m_pending.empty() && now - m_batchStart >= m_options.commitInterval)
        return commitPending(why);
    return true;
}

bool HistoryStore::flush(std::string& why)
{
    if (!m_writing)
        return true;
    return commitPending(why);
}

int64_t HistoryStore::findOrAdd(sqlite3_stmt* find, sqlite3_stmt* add, const std::function<void(sqlite3_stmt*)>& bind,
                                std::string& why)
{
    // The two statements take the same values: looked up first, inserted only when missing.
    sqlite3_reset(find);
    bind(find);
    int64_t id = -1;
    const int rc = sqlite3_step(find);
    if (rc == SQLITE_ROW) {
        id = sqlite3_column_int64(find, 0);
    } else if (rc == SQLITE_DONE) {
        sqlite3_reset(add);
        bind(add);
        if (sqlite3_step(add) == SQLITE_DONE)
            id = sqlite3_last_insert_rowid(m_db);
        else
            why = sqliteError("Cannot write the history file");
    } else {
        why = sqliteError("Cannot read the history file");
    }
    sqlite3_reset(find);
    sqlite3_reset(add);
    return id;
}

int64_t HistoryStore::ownerId(const ConnEvent& e, std::string& why)
{
    if (e.pid == 0 && e.processName.empty())
        return 0;
    std::string key = ownerKey(e);
    auto it = m_owners.find(key);
    if (it != m_owners.end())
        return it->second;
    const int64_t id = findOrAdd(
        m_findOwner, m_addOwner,
        [&](sqlite3_stmt* st) {
            sqlite3_bind_text(st, 1, e.processName.data(), int(e.processName.size()), SQLITE_STATIC);
            sqlite3_bind_text(st, 2, e.executable.data(), int(e.executable.size()), SQLITE_STATIC);
            sqlite3_bind_text(st, 3, e.user.data(), int(e.user.size()), SQLITE_STATIC);
        },
        why);
    if (id < 0)
        return -1;
    if (m_owners.size() >= kIdCacheSize)
        m_owners.clear();
    m_owners.emplace(std::move(key), id);
    return id;
}

int64_t HistoryStore::addressId(const std::string& packed, std::string& why)
{
    if (packed.empty())
        return 0;
    auto it = m_addresses.find(packed);
    if (it != m_addresses.end())
        return it->second;
    const int64_t id = findOrAdd(
        m_findAddr, m_addAddr,
        [&](sqlite3_stmt* st) { sqlite3_bind_blob(st, 1, packed.data(), int(packed.size()), SQLITE_STATIC); }, why);
    if (id < 0)
        return -1;
    if (m_addresses.size() >= kIdCacheSize)
        m_addresses.clear();
    m_addresses.emplace(packed, id);
    return id;
}

bool HistoryStore::commitPending(std::string& why)
{
    if (m_pending.empty() || !m_writing)
        return true;
    auto failed = [&](const std::string& text) {
        why = text;
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        // Nothing half written stays behind, and a broken file is not written again until it is opened anew.
        m_pending.clear();
        stopWriting();
        m_failed = true;
        return false;
    };
    if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return failed(sqliteError("Cannot write the history file"));
    for (const ConnEvent& e : m_pending) {
        int64_t owner = ownerId(e, why);
        if (owner < 0)
            return failed(why);
        int64_t local = addressId(PackAddress(e.localAddress), why);
        int64_t remote = local < 0 ? -1 : addressId(PackAddress(e.remoteAddress), why);
        if (remote < 0)
            return failed(why);
        auto bindCommon = [&](sqlite3_stmt* st, int stateAt, int sentAt, int recvAt, int pidAt, int ownerAt) {
            if (e.state >= 0)
                sqlite3_bind_int(st, stateAt, e.state);
            if (e.bytesSent)
                sqlite3_bind_int64(st, sentAt, int64_t(*e.bytesSent));
            if (e.bytesReceived)
                sqlite3_bind_int64(st, recvAt, int64_t(*e.bytesReceived));
            if (e.pid)
                sqlite3_bind_int64(st, pidAt, e.pid);
            if (owner)
                sqlite3_bind_int64(st, ownerAt, owner);
        };
        bool inserted = false;
        if (e.kind == ConnEvent::Kind::Closed) {
            sqlite3_reset(m_close);
            sqlite3_clear_bindings(m_close);
            sqlite3_bind_int64(m_close, 1, e.timeMs);
            bindCommon(m_close, 2, 3, 4, 5, 6);
            sqlite3_bind_int64(m_close, 7, int64_t(e.cookie));
            if (sqlite3_step(m_close) != SQLITE_DONE)
                return failed(sqliteError("Cannot write the history file"));
            inserted = sqlite3_changes(m_db) > 0;
        }
        if (!inserted) {
            // An opening, a short connection, or a closing whose opening was not recorded (it opened before the
            // recording started): then first seen is when it closed.
            sqlite3_stmt* st = m_insert;
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
            sqlite3_bind_int64(st, 1, e.timeMs);
            if (e.kind != ConnEvent::Kind::Opened)
                sqlite3_bind_int(st, 2, 0); // closed when first seen
            sqlite3_bind_int(st, 3, e.protocol);
            sqlite3_bind_int(st, 4, e.family);
            if (local)
                sqlite3_bind_int64(st, 5, local);
            sqlite3_bind_int(st, 6, e.localPort);
            if (remote)
                sqlite3_bind_int64(st, 7, remote);
            sqlite3_bind_int(st, 8, e.remotePort);
            bindCommon(st, 9, 12, 13, 10, 11);
            sqlite3_bind_int(st, 14, e.kind == ConnEvent::Kind::Short ? 1 : 0);
            if (e.kind == ConnEvent::Kind::Opened)
                sqlite3_bind_int64(st, 15, int64_t(e.cookie));
            if (sqlite3_step(st) != SQLITE_DONE)
                return failed(sqliteError("Cannot write the history file"));
        }
    }
    if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        return failed(sqliteError("Cannot write the history file"));
    size_t committed = m_pending.size();
    m_pending.clear();
    // Pruning keeps pace with what came in, in steps of its own so that no step holds the file long.
    int64_t now =
        m_options.wallClockMs
            ? m_options.wallClockMs()
            : std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count();
    size_t steps = committed / size_t(std::max(1, m_options.pruneRows)) + 1;
    for (size_t i = 0; i < steps; ++i) {
        int removed = 0;
        if (!prune(now, removed, why))
            return false;
        if (removed < m_options.pruneRows)
            break;
    }
    return true;
}

bool HistoryStore::closeOpenRows(int64_t atMs, std::string& why)
{
    if (!m_writing)
        return true;
    if (!commitPending(why))
        return false;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_db,
                           "UPDATE conn SET duration = max(0, ?1 - first_seen), cookie = NULL WHERE cookie IS NOT NULL",
                           -1, &st, nullptr) != SQLITE_OK) {
        why = sqliteError("Cannot write the history file");
        return false;
    }
    sqlite3_bind_int64(st, 1, atMs);
    bool ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_finalize(st);
    if (!ok)
        why = sqliteError("Cannot write the history file");
    return ok;
}

int64_t HistoryStore::usedBytes()
{
    auto pragma = [&](const char* sql) {
        sqlite3_stmt* st = nullptr;
        int64_t v = 0;
        if (sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            v = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return v;
    };
    if (!m_db)
        return 0;
    return (pragma("PRAGMA page_count") - pragma("PRAGMA freelist_count")) * pragma("PRAGMA page_size");
}

bool HistoryStore::prune(int64_t nowMs, int& removed, std::string& why)
{
    removed = 0;
    if (!m_writing)
        return true;
    auto run = [&](const char* sql, int64_t cutoff) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) != SQLITE_OK)
            return false;
        sqlite3_bind_int64(st, 1, cutoff);
        sqlite3_bind_int(st, 2, m_options.pruneRows);
        bool ok = sqlite3_step(st) == SQLITE_DONE;
        sqlite3_finalize(st);
        if (ok)
            removed += sqlite3_changes(m_db);
        return ok;
    };
    // Rows closed before the cutoff; the first-seen index finds them (a row closes after it was first seen).
    int64_t cutoff = nowMs - std::chrono::duration_cast<std::chrono::milliseconds>(m_options.maxAge).count();
    bool ok = run("DELETE FROM conn WHERE id IN (SELECT id FROM conn WHERE first_seen < ?1 AND duration IS NOT NULL "
                  "AND first_seen + duration < ?1 ORDER BY first_seen LIMIT ?2)",
                  cutoff);
    // Beyond the size: the oldest closed rows, a step at a time.
    if (ok && removed < m_options.pruneRows && usedBytes() > m_options.maxBytes)
        ok = run("DELETE FROM conn WHERE id IN (SELECT id FROM conn WHERE first_seen <= ?1 AND duration IS NOT NULL "
                 "ORDER BY first_seen LIMIT ?2)",
                 INT64_MAX);
    if (ok && removed > 0)
        ok = exec("PRAGMA incremental_vacuum(64)", why);
    else if (!ok)
        why = sqliteError("Cannot prune the history file");
    if (!ok) {
        stopWriting();
        m_failed = true;
    }
    return ok;
}

namespace {

struct Where
{
    std::string sql;
    std::vector<std::variant<int64_t, std::string>> values;
    std::vector<bool> blob;
    void add(const std::string& cond) { sql += " AND " + cond; }
    void value(int64_t v)
    {
        values.emplace_back(v);
        blob.push_back(false);
    }
    void text(std::string v, bool isBlob)
    {
        values.emplace_back(std::move(v));
        blob.push_back(isBlob);
    }
    void bind(sqlite3_stmt* st) const
    {
        for (size_t i = 0; i < values.size(); ++i) {
            if (auto* n = std::get_if<int64_t>(&values[i])) {
                sqlite3_bind_int64(st, int(i + 1), *n);
            } else {
                const std::string& s = std::get<std::string>(values[i]);
                if (blob[i])
                    sqlite3_bind_blob(st, int(i + 1), s.data(), int(s.size()), SQLITE_STATIC);
                else
                    sqlite3_bind_text(st, int(i + 1), s.data(), int(s.size()), SQLITE_STATIC);
            }
        }
    }
};

// One of the simple queries a page is merged from: an owner by number instead of a name, one side's port instead
// of either. Each runs down one index in order; with a name or an "either" in one query SQLite sorts every match.
struct Branch
{
    std::optional<int64_t> owner;
    int portSide = 0; ///< 0 either, 1 local, 2 remote
};

// False when the filter cannot match anything (an address that is no address).
bool buildWhere(const HistoryFilter& f, Where& w, const Branch& branch = {})
{
    if (f.sinceMs) {
        w.add("c.first_seen >= ?");
        w.value(*f.sinceMs);
    }
    if (f.untilMs) {
        w.add("c.first_seen < ?");
        w.value(*f.untilMs);
    }
    if (branch.owner) {
        w.add("c.owner = ?");
        w.value(*branch.owner);
    } else if (!f.processName.empty()) {
        w.add("c.owner IN (SELECT id FROM owner WHERE name = ?)");
        w.text(f.processName, false);
    }
    if (!f.remoteAddress.empty()) {
        std::string packed = PackAddress(f.remoteAddress);
        if (packed.empty())
            return false;
        w.add("c.raddr = (SELECT id FROM addr WHERE a = ?)");
        w.text(packed, true);
    }
    if (f.port && branch.portSide == 0) {
        w.add("(c.lport = ? OR c.rport = ?)");
        w.value(*f.port);
        w.value(*f.port);
    } else if (f.port) {
        w.add(branch.portSide == 1 ? "c.lport = ?" : "c.rport = ?");
        w.value(*f.port);
    }
    if (f.protocol) {
        w.add("c.proto = ?");
        w.value(*f.protocol);
    }
    return true;
}

std::string columnText(sqlite3_stmt* st, int i)
{
    const void* p = sqlite3_column_blob(st, i);
    return p ? std::string(static_cast<const char*>(p), size_t(sqlite3_column_bytes(st, i))) : std::string();
}

} // namespace

bool HistoryStore::query(const HistoryFilter& filter, int limit, const std::optional<PageKey>& after,
                         std::vector<HistoryRow>& rows, std::string& why)
{
    rows.clear();
    if (!m_db) {
        why = "The history file is not open";
        return false;
    }
    if (limit <= 0)
        return true;
    // The branches: every owner of the name times either side of the port.
    std::vector<std::optional<int64_t>> owners{std::nullopt};
    if (!filter.processName.empty()) {
        owners.clear();
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(m_db, "SELECT id FROM owner WHERE name = ?1", -1, &st, nullptr) != SQLITE_OK) {
            why = sqliteError("Cannot read the history file");
            return false;
        }
        sqlite3_bind_text(st, 1, filter.processName.data(), int(filter.processName.size()), SQLITE_STATIC);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            owners.emplace_back(sqlite3_column_int64(st, 0));
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) {
            why = sqliteError("Cannot read the history file");
            return false;
        }
    }
    std::vector<int> sides = filter.port ? std::vector<int>{1, 2} : std::vector<int>{0};
    for (const auto& owner : owners)
        for (int side : sides)
            if (!queryBranch(filter, owner, side, limit, after, rows, why)) {
                rows.clear();
                return false;
            }
    std::sort(rows.begin(), rows.end(), [](const HistoryRow& a, const HistoryRow& b) {
        return a.firstSeenMs != b.firstSeenMs ? a.firstSeenMs > b.firstSeenMs : a.id > b.id;
    });
    rows.erase(
        std::unique(rows.begin(), rows.end(), [](const HistoryRow& a, const HistoryRow& b) { return a.id == b.id; }),
        rows.end());
    if (rows.size() > size_t(limit))
        rows.resize(size_t(limit));
    return true;
}

bool HistoryStore::queryBranch(const HistoryFilter& filter, std::optional<int64_t> owner, int portSide, int limit,
                               const std::optional<PageKey>& after, std::vector<HistoryRow>& rows, std::string& why)
{
    Where w;
    if (!buildWhere(filter, w, Branch{owner, portSide}))
        return true;
    if (after) {
        w.add("(c.first_seen, c.id) < (?, ?)");
        w.value(after->firstSeenMs);
        w.value(after->id);
    }
    std::string sql = "SELECT c.id, c.first_seen, c.first_seen + c.duration, c.proto, c.family, la.a, c.lport, ra.a, "
                      "c.rport, c.state, c.pid, o.name, o.exe, o.user, c.sent, c.recv, c.short FROM conn c "
                      "LEFT JOIN owner o ON o.id = c.owner LEFT JOIN addr la ON la.id = c.laddr "
                      "LEFT JOIN addr ra ON ra.id = c.raddr WHERE 1" +
                      w.sql + " ORDER BY c.first_seen DESC, c.id DESC LIMIT " + std::to_string(limit);
    return readEach(
        sql, [&w](sqlite3_stmt* st) { w.bind(st); },
        [&rows](sqlite3_stmt* st) {
            HistoryRow r;
            r.id = sqlite3_column_int64(st, 0);
            r.firstSeenMs = sqlite3_column_int64(st, 1);
            if (sqlite3_column_type(st, 2) != SQLITE_NULL)
                r.closedMs = sqlite3_column_int64(st, 2);
            r.protocol = sqlite3_column_int(st, 3);
            r.family = sqlite3_column_int(st, 4);
            r.localAddress = UnpackAddress(columnText(st, 5));
            r.localPort = uint16_t(sqlite3_column_int(st, 6));
            r.remoteAddress = UnpackAddress(columnText(st, 7));
            r.remotePort = uint16_t(sqlite3_column_int(st, 8));
            r.state = sqlite3_column_type(st, 9) == SQLITE_NULL ? -1 : sqlite3_column_int(st, 9);
            r.pid = uint32_t(sqlite3_column_int64(st, 10));
            r.processName = columnText(st, 11);
            r.executable = columnText(st, 12);
            r.user = columnText(st, 13);
            if (sqlite3_column_type(st, 14) != SQLITE_NULL)
                r.bytesSent = uint64_t(sqlite3_column_int64(st, 14));
            if (sqlite3_column_type(st, 15) != SQLITE_NULL)
                r.bytesReceived = uint64_t(sqlite3_column_int64(st, 15));
            r.isShort = sqlite3_column_int(st, 16) != 0;
            rows.push_back(std::move(r));
        },
        why);
}

bool HistoryStore::summary(const HistoryFilter& filter, std::vector<ProcessSummary>& out, std::string& why)
{
    out.clear();
    if (!m_db) {
        why = "The history file is not open";
        return false;
    }
    Where w;
    if (!buildWhere(filter, w))
        return true;
    std::string sql = "SELECT coalesce(o.name, ''), count(*), sum(coalesce(c.sent, 0)), sum(coalesce(c.recv, 0)), "
                      "min(c.first_seen), "
                      "max(c.first_seen + coalesce(c.duration, 0)) FROM conn c LEFT JOIN owner o ON o.id = c.owner "
                      "WHERE 1" +
                      w.sql + " GROUP BY 1 ORDER BY 2 DESC, 1";
    const bool read = readEach(
        sql, [&w](sqlite3_stmt* st) { w.bind(st); },
        [&out](sqlite3_stmt* st) {
            ProcessSummary s;
            s.processName = columnText(st, 0);
            s.connections = sqlite3_column_int64(st, 1);
            s.bytesSent = uint64_t(sqlite3_column_int64(st, 2));
            s.bytesReceived = uint64_t(sqlite3_column_int64(st, 3));
            s.firstSeenMs = sqlite3_column_int64(st, 4);
            s.lastSeenMs = sqlite3_column_int64(st, 5);
            out.push_back(std::move(s));
        },
        why);
    if (!read)
        out.clear();
    return read;
}

bool HistoryStore::readEach(const std::string& sql, const std::function<void(sqlite3_stmt*)>& bind,
                            const std::function<void(sqlite3_stmt*)>& onRow, std::string& why)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        why = sqliteError("Cannot read the history file");
        return false;
    }
    bind(st);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        onRow(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
        why = sqliteError("Cannot read the history file");
        return false;
    }
    return true;
}

} // namespace history
