#include "RecordCli.h"

#include "CliOutput.h"
#include "Clock.h"
#include "DataFolder.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>

namespace {

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool isUnspecified(std::string_view address)
{
    return address.empty() || address == "0.0.0.0" || address == "::";
}

// Makes a folder and the ones above it; true when it is there.
bool makeFolders(const std::string& path)
{
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

} // namespace

std::string OwnerUsers::userOf(uint32_t pid)
{
    auto it = m_uids.find(pid);
    if (it == m_uids.end()) {
        struct stat st;
        const bool there = ::stat((m_procRoot + "/" + std::to_string(pid)).c_str(), &st) == 0;
        it = m_uids.emplace(pid, there ? int64_t(st.st_uid) : -1).first;
    }
    const int64_t uid = it->second;
    if (uid < 0)
        return {};
    auto name = m_names.find(uid);
    if (name == m_names.end()) {
        std::vector<char> buffer(4096);
        passwd entry{};
        passwd* found = nullptr;
        const bool known = ::getpwuid_r(uid_t(uid), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
                           found->pw_name;
        name = m_names.emplace(uid, known ? std::string(found->pw_name) : std::to_string(uid)).first;
    }
    return name->second;
}

history::ConnEvent HistoryEventOf(const WatchEvent& e, int64_t timeMs, OwnerUsers& users)
{
    history::ConnEvent h;
    h.kind = e.kind == WatchEvent::Kind::Opened   ? history::ConnEvent::Kind::Opened
             : e.kind == WatchEvent::Kind::Closed ? history::ConnEvent::Kind::Closed
                                                  : history::ConnEvent::Kind::Short;
    const TConnInfo& c = e.row;
    h.cookie = c.SocketId;
    h.timeMs = timeMs;
    const bool tcp = c.Protocol.view().starts_with('T');
    h.protocol = tcp ? 6 : 17;
    h.family = c.Protocol.view().ends_with('6') ? 6 : 4;
    h.localAddress = c.LocalAddr.str();
    h.localPort = uint16_t(c.LocalPort);
    // A listener or an unconnected socket has no peer.
    if (!(tcp && c.State == 2) && !(isUnspecified(c.RemoteAddr.view()) && c.RemotePort == 0)) {
        h.remoteAddress = c.RemoteAddr.str();
        h.remotePort = uint16_t(c.RemotePort);
    }
    h.state = c.State;
    if (e.ownerKnown && c.ProcessID != 0) {
        h.pid = c.ProcessID;
        const std::string_view path = c.ProcName.view();
        // A path, or "Err: " and why it could not be read: then the name is not known.
        if (path.starts_with('/')) {
            h.executable = std::string(path);
            h.processName = std::string(path.substr(path.rfind('/') + 1));
        }
        h.user = users.userOf(c.ProcessID);
    }
    const TcpTraffic& t = *c.Traffic;
    if (e.kind != WatchEvent::Kind::Opened && tcp && t.has(TcpTraffic::HasBytes)) {
        h.bytesSent = t.bytesSent;
        h.bytesReceived = t.bytesReceived;
    }
    return h;
}

std::string DefaultHistoryFile()
{
    const std::string folder = LinkwatchDataFolder();
    return folder.empty() ? std::string() : folder + "/history.db3";
}

int RunRecord(ConnPlatform& conns, SockDestroyListener* destroyListener, WatchOptions options, const std::string& file,
              FILE* err, const history::StoreOptions& storeOptions)
{
    std::string path = file;
    if (path.empty()) {
        path = DefaultHistoryFile();
        if (path.empty()) {
            WriteUtf8(err, "linkwatch: no home folder is known for the history; set HOME or LINKWATCH_HOME, or give "
                           "--file\n");
            return 1;
        }
        if (!makeFolders(path.substr(0, path.rfind('/')))) {
            WriteUtf8(err, "linkwatch: cannot create the folder of " + path + ": " + std::strerror(errno) + "\n");
            return 1;
        }
    }
    history::HistoryStore store;
    std::string why;
    if (!store.open(path, history::HistoryStore::Mode::Record, storeOptions, why)) {
        WriteUtf8(err, "linkwatch: " + why + "\n");
        return 1;
    }
    if (!store.keptDamagedFile().empty())
        WriteUtf8(err, "linkwatch: the history was damaged; it is kept as " + store.keptDamagedFile() +
                           " and a new one started\n");
    // Rows left open by a recorder that ended without closing them (killed, or the machine stopped).
    if (store.isWriting() && !store.closeOpenRows(nowMs(), why)) {
        WriteUtf8(err, "linkwatch: " + why + "\n");
        return 1;
    }
    WriteUtf8(err, store.isWriting() ? "linkwatch: recording into " + path + " until SIGINT or SIGTERM\n"
                                     : "linkwatch: another recorder is writing " + path +
                                           "; this one takes over when it stops\n");
    std::fflush(err);
    options.reportStart = true;
    OwnerUsers users;
    bool announce = false; ///< this recorder took over the writing: what is open now has no row yet
    options.onEvents = [&](const ConnWatch& watch, const std::vector<WatchEvent>& events, int64_t timeMs,
                           std::string& reason) {
        users.newLook();
        if (std::exchange(announce, false)) {
            // Rows the other recorder left open (it was killed) end now; the endpoints open now start here.
            if (!store.closeOpenRows(timeMs, reason))
                return false;
            for (const WatchEvent& e : watch.liveAsOpened())
                if (!store.add(HistoryEventOf(e, timeMs, users), reason))
                    return false;
        }
        for (const WatchEvent& e : events)
            if (!store.add(HistoryEventOf(e, timeMs, users), reason))
                return false;
        return true;
    };
    options.onTick = [&](std::string& reason) {
        const bool wasWriting = store.isWriting();
        if (!store.tick(reason))
            return false;
        if (!wasWriting && store.isWriting()) {
            announce = true;
            WriteUtf8(err, "linkwatch: the other recorder stopped; recording into " + path + "\n");
        }
        return true;
    };
    int status = RunWatch(conns, destroyListener, options, Clock::steady(), stdout, err);
    // What waits goes in; what is still open ends with the recording.
    if (!store.flush(why) || (store.isWriting() && !store.closeOpenRows(nowMs(), why))) {
        WriteUtf8(err, "linkwatch: " + why + "\n");
        status = 1;
    }
    return status;
}
