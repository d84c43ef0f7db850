#include "TrafficCli.h"

#include "CliOutput.h"
#include "Clock.h"
#include "ConnPlatform.h"
#include "ConnSnapshot.h"
#include "ConnWatch.h"
#include "CoreErrors.h"
#include "JsonText.h"
#include "MonitorRows.h"
#include "TsvText.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <deque>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

const std::array<std::string_view, 8>& TrafficFieldNameList()
{
    static const std::array<std::string_view, 8> names = {"Sent",   "Received",        "Segments out", "Segments in",
                                                          "RTT us", "RTT variance us", "Retransmits",  "Delivery rate"};
    return names;
}

void AppendTrafficTexts(const TcpTraffic& t, std::vector<std::string>& cells)
{
    auto put = [&cells](bool has, uint64_t v) { cells.push_back(has ? std::to_string(v) : std::string()); };
    put(t.has(TcpTraffic::HasBytes), t.bytesSent);
    put(t.has(TcpTraffic::HasBytes), t.bytesReceived);
    put(t.has(TcpTraffic::HasSegments), t.segsOut);
    put(t.has(TcpTraffic::HasSegments), t.segsIn);
    put(t.has(TcpTraffic::HasRtt), t.rttUs);
    put(t.has(TcpTraffic::HasRtt), t.rttVarUs);
    put(t.has(TcpTraffic::HasRetransmits), t.retransmits);
    put(t.has(TcpTraffic::HasDeliveryRate), t.deliveryRate);
}

namespace {

// Blocks SIGINT and SIGTERM for the watch and hands them out through a descriptor; restores the old mask
// (and SIGPIPE's handling) when the watch ends, after taking what came, so a signal that ended the watch does not
// end the program with it.
class SignalScope
{
public:
    SignalScope()
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set, &m_old);
        m_fd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
        // A reader that goes away ends the watch through a failed write, not a signal.
        m_oldPipe = std::signal(SIGPIPE, SIG_IGN);
    }
    ~SignalScope()
    {
        if (m_fd >= 0) {
            while (taken())
                ;
            ::close(m_fd);
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
        std::signal(SIGPIPE, m_oldPipe);
    }
    int fd() const { return m_fd; }

    /** Takes one pending SIGINT or SIGTERM; true when there was one. */
    bool taken() const
    {
        signalfd_siginfo info;
        return ::read(m_fd, &info, sizeof info) == ssize_t(sizeof info);
    }

private:
    int m_fd = -1;
    sigset_t m_old;
    void (*m_oldPipe)(int) = SIG_DFL;
};

// Whole lines to a descriptor without ever waiting in a write, so that SIGINT and SIGTERM end the watch while its
// reader does not read. A pipe or terminal gets a description of its own, non-blocking, reopened through
// /proc/self/fd (setting O_NONBLOCK on the shared one would change it for every other process that writes there);
// a socket is written with MSG_DONTWAIT; a file never waits for a reader. A line goes out in one write, which a pipe
// takes whole or not at all up to PIPE_BUF bytes, so no line is left half written. Lines beyond the queue's bound
// are dropped and counted.
class LineOutput
{
public:
    explicit LineOutput(FILE* file, size_t maxQueued = 8u << 20) : m_file(file), m_maxQueued(maxQueued)
    {
        std::fflush(file);
        m_fd = fileno(file);
        struct stat st;
        if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
            return;
        if (S_ISSOCK(st.st_mode)) {
            m_socket = true;
        } else if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
            const std::string path = "/proc/self/fd/" + std::to_string(m_fd);
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_APPEND);
            if (fd >= 0)
                m_own = m_fd = fd;
        }
    }
    ~LineOutput()
    {
        if (m_own >= 0)
            ::close(m_own);
    }
    LineOutput(const LineOutput&) = delete;
    LineOutput& operator=(const LineOutput&) = delete;

    int fd() const { return m_fd; }
    bool pending() const { return !m_lines.empty(); }
    /** True while the first line is partly written. */
    bool midLine() const { return m_offset > 0; }

    /** Queues a line; false (and counted) when the queue is full. */
    bool add(std::string line)
    {
        if (m_queued + size_t(line.size()) > m_maxQueued) {
            ++m_dropped;
            return false;
        }
        m_queued += size_t(line.size());
        m_lines.push_back(std::move(line));
        return true;
    }
    /** Lines dropped since the last call. */
    uint64_t takeDropped() { return std::exchange(m_dropped, 0); }
    bool hasRoom(size_t bytes) const { return m_queued + bytes <= m_maxQueued; }

    /** Writes what goes without waiting: 0, or the errno value of a failed write (EPIPE: the reader went). */
    int writeSome()
    {
        while (!m_lines.empty()) {
            const std::string& line = m_lines.front();
            const char* p = line.data() + m_offset;
            const size_t n = size_t(line.size()) - m_offset;
            ssize_t w;
            if (m_fd < 0) {
                w = std::fwrite(p, 1, n, m_file) == n && std::fflush(m_file) == 0 ? ssize_t(n) : -1;
                if (w < 0 && errno == 0)
                    errno = EIO;
            } else if (m_socket) {
                w = ::send(m_fd, p, n, MSG_DONTWAIT | MSG_NOSIGNAL);
            } else {
                w = ::write(m_fd, p, n);
            }
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    return 0;
                return errno;
            }
            m_offset += size_t(w);
            if (m_offset == size_t(line.size())) {
                m_queued -= size_t(line.size());
                m_lines.pop_front();
                m_offset = 0;
            }
        }
        return 0;
    }

    /** Writes everything, waiting for the reader as long as it takes unless a signal comes (then false). */
    int drain(int signalFd, bool& signalled)
    {
        signalled = false;
        while (pending()) {
            if (const int rc = writeSome(); rc != 0)
                return rc;
            if (!pending())
                break;
            pollfd p[2] = {{m_fd, POLLOUT, 0}, {signalFd, POLLIN, 0}};
            if (::poll(p, 2, -1) < 0 && errno != EINTR)
                return errno;
            if (p[1].revents & POLLIN) {
                signalled = true;
                return 0;
            }
        }
        return 0;
    }

    /** After a signal: completes a line partly written, waiting at most ms for the reader, and drops the rest. */
    void finishLine(int ms)
    {
        if (midLine()) {
            m_lines.erase(m_lines.begin() + 1, m_lines.end());
            const auto start = std::chrono::steady_clock::now();
            auto elapsed = [start] {
                return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                    .count();
            };
            while (midLine() && elapsed() < ms && writeSome() == 0) {
                pollfd p{m_fd, POLLOUT, 0};
                ::poll(&p, 1, int(std::max<long long>(1, ms - elapsed())));
            }
        }
        m_lines.clear();
        m_queued = 0;
        m_offset = 0;
    }

private:
    FILE* m_file;
    size_t m_maxQueued;
    int m_fd = -1;
    int m_own = -1;
    bool m_socket = false;
    std::deque<std::string> m_lines;
    size_t m_offset = 0; ///< written of the first line
    size_t m_queued = 0;
    uint64_t m_dropped = 0;
};

const char* eventName(WatchEvent::Kind e)
{
    return e == WatchEvent::Kind::Opened ? "opened" : e == WatchEvent::Kind::Closed ? "closed" : "short";
}

class WatchWriter
{
public:
    explicit WatchWriter(bool jsonLines) : m_json(jsonLines) {}

    std::string header() const
    {
        if (m_json)
            return {};
        std::string line = "Time\tEvent";
        for (const std::string_view name : MonitorFieldNameList()) {
            line += '\t';
            line += name;
        }
        line += "\tSent\tReceived\n";
        return line;
    }

    std::string line(const std::string& time, const WatchEvent& e)
    {
        std::string cells[6];
        m_maker.texts(e.row, cells);
        // An owner not known is no process at all, whatever the reason.
        if (!e.ownerKnown)
            cells[4].clear();
        const TcpTraffic& t = *e.row.Traffic;
        const bool bytes = t.has(TcpTraffic::HasBytes);
        const auto& names = MonitorFieldNameList();
        std::string b;
        if (m_json) {
            b += "{\"time\":";
            AppendJsonUtf8(b, time);
            b += ",\"event\":\"";
            b += eventName(e.kind);
            b += '"';
            for (size_t f = 0; f < names.size(); ++f) {
                b += ',';
                AppendJsonUtf8(b, names[f]);
                b += ':';
                AppendJsonUtf8(b, cells[f]);
            }
            b += ",\"Sent\":" + (bytes ? std::to_string(t.bytesSent) : std::string("null"));
            b += ",\"Received\":" + (bytes ? std::to_string(t.bytesReceived) : std::string("null"));
            b += "}\n";
        } else {
            b += time;
            b += '\t';
            b += eventName(e.kind);
            for (const std::string& cell : cells) {
                b += '\t';
                AppendTsvUtf8(b, cell);
            }
            b += '\t';
            if (bytes)
                b += std::to_string(t.bytesSent);
            b += '\t';
            if (bytes)
                b += std::to_string(t.bytesReceived);
            b += '\n';
        }
        return b;
    }

    /** The line that says how many events or notifications were lost. */
    std::string lostLine(const std::string& time, uint64_t count) const
    {
        if (m_json)
            return "{\"time\":\"" + time + "\",\"event\":\"lost\",\"count\":" + std::to_string(count) + "}\n";
        return time + "\tlost\t" + std::to_string(count) + '\n';
    }

private:
    bool m_json;
    MonitorRowTextMaker m_maker; ///< owners and times that repeat are made once
};

// Local time with its offset to the millisecond ("2026-12-13T14:29:38.652+05:30", "...Z" at UTC), so lines from
// several machines and time zones sort together.
std::string nowText()
{
    const auto now = std::chrono::system_clock::now();
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t secs = std::time_t(ms / 1000);
    std::tm local{};
    localtime_r(&secs, &local);
    char buf[48];
    const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
    std::string text(buf, n);
    std::snprintf(buf, sizeof buf, ".%03d", int(ms % 1000));
    text += buf;
    const long offset = local.tm_gmtoff;
    if (offset == 0) {
        text += 'Z';
    } else {
        const long a = offset < 0 ? -offset : offset;
        std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", offset < 0 ? '-' : '+', a / 3600, a / 60 % 60);
        text += buf;
    }
    return text;
}

// How long a look waits for the notifications of sockets that left the table while it was taken: the kernel sends
// them from a work queue, a moment after the socket left.
constexpr int kLateNoteWaitMs = 30;

} // namespace

int RunWatch(ConnPlatform& conns, SockDestroyListener* destroyListener, const WatchOptions& options, Clock& clock,
             FILE* out, FILE* err)
{
    SignalScope signalScope;
    if (signalScope.fd() < 0) {
        WriteUtf8(err, "linkwatch: cannot watch for SIGINT and SIGTERM: " + ErrorCodeText(errno) + "\n");
        return 1;
    }
    LineOutput output(out);
    LineOutput errors(err, 1u << 20);
    auto complain = [&errors](std::string text) { errors.add(std::move(text)); };

    conns.setTrafficWanted(true);
    // Owners are looked up again only for sockets not seen before: looking up every owner at each refresh
    // would cost most of the watch's time.
    struct KeptOwners
    {
        ConnPlatform& p;
        explicit KeptOwners(ConnPlatform& platform) : p(platform) { p.setOwnersKept(true); }
        ~KeptOwners() { p.setOwnersKept(false); }
    } keptOwners(conns);
    SockDestroyListener* listener = options.type == ConnTypeUdp ? nullptr : destroyListener;
    if (listener) {
        if (const int rc = listener->start(); rc != 0) {
            complain("linkwatch: short connections are not shown (the kernel refused its socket-destroy "
                     "notifications): " +
                     ErrorCodeText(rc) + "\n");
            listener = nullptr;
        }
    }
    WatchWriter writer(options.jsonLines);
    ConnWatch watch(options.family, options.type);
    watch.setReportStart(options.reportStart);
    std::string sinkFailure; ///< why the events could not be handed on; the watch ends
    TConnRows rows;
    uint64_t lostReported = 0; ///< notifications lost, as far as told
    uint64_t linesLost = 0;    ///< lines dropped for a reader that fell behind, not told yet
    bool first = true;
    int lastError = 0;

    // One look: events for what changed since the last one.
    auto look = [&]() {
        std::vector<DestroyedSocket> notes = listener ? listener->take() : std::vector<DestroyedSocket>{};
        rows = watch.takeSpareRows();
        const int rc = BuildConnRows(conns, rows, options.family, options.type);
        if (rc != 0) {
            // A failed refresh is told once and retried; the notifications wait for the next look.
            if (rc != lastError)
                complain("linkwatch: " + ErrorCodeText(rc) + "\n");
            lastError = rc;
            watch.carry(std::move(notes));
            return;
        }
        lastError = 0;
        std::vector<DestroyedSocket> late;
        if (int missing = watch.beginLook(std::move(rows), std::move(notes)); missing > 0 && listener) {
            for (int waited = 0; waited < kLateNoteWaitMs && missing > 0; waited += 5) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                std::vector<DestroyedSocket> more = listener->take();
                missing -= watch.lateFor(more);
                late.insert(late.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
            }
        }
        const std::vector<WatchEvent> events = watch.endLook(std::move(late));
        if (options.onEvents) {
            const uint64_t lost = listener ? listener->lost() - lostReported : 0;
            if (lost > 0) {
                complain("linkwatch: " + std::to_string(lost) + " destroy notifications lost (too many at once)\n");
                lostReported += lost;
            }
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
            if (std::string why; !options.onEvents(watch, events, int64_t(ms), why))
                sinkFailure = why;
            return;
        }
        const std::string time = nowText();
        if (first) {
            output.add(writer.header());
            first = false;
        }
        const uint64_t lostNotes = listener ? listener->lost() - lostReported : 0;
        linesLost += output.takeDropped();
        if (lostNotes + linesLost > 0) {
            std::string line = writer.lostLine(time, lostNotes + linesLost);
            if (output.hasRoom(line.size() + 1024)) {
                output.add(std::move(line));
                complain("linkwatch: " + std::to_string(lostNotes + linesLost) +
                         " events or destroy notifications lost (" +
                         (linesLost ? "the reader fell behind" : "too many at once") + ")\n");
                lostReported += lostNotes;
                linesLost = 0;
            }
        }
        for (const WatchEvent& e : events)
            output.add(writer.line(time, e));
    };

    int status = 0;
    long long due = clock.nowMs();
    for (int64_t tick = 0; options.maxTicks < 0 || tick < options.maxTicks;) {
        if (clock.nowMs() >= due) {
            look();
            ++tick;
            if (!sinkFailure.empty())
                break;
            // Refreshes keep their rhythm; one that ran late is not made up for.
            due += options.intervalMs;
            if (due < clock.nowMs())
                due = clock.nowMs();
        }
        if (const int w = output.writeSome(); w != 0) {
            if (w != EPIPE) { // a reader that went away is the end of the watch, not a failure
                complain("linkwatch: cannot write to standard output: " + ErrorCodeText(w) + "\n");
                status = 1;
            }
            output.finishLine(0);
            break;
        }
        errors.writeSome();
        if (options.onTick) {
            if (std::string why; !options.onTick(why)) {
                sinkFailure = why;
                break;
            }
        }
        if (options.maxTicks >= 0 && tick >= options.maxTicks)
            break;
        pollfd p[3] = {{signalScope.fd(), POLLIN, 0},
                       {output.pending() ? output.fd() : -1, POLLOUT, 0},
                       {errors.pending() ? errors.fd() : -1, POLLOUT, 0}};
        const long long wait = std::max<long long>(0, due - clock.nowMs());
        ::poll(p, 3, int(std::min<long long>(wait, INT_MAX)));
        if ((p[0].revents & POLLIN) && signalScope.taken()) {
            // Ended by a signal: what goes out without waiting goes, a line begun is ended, the rest stays unsaid.
            output.writeSome();
            output.finishLine(1000);
            errors.finishLine(100);
            return 0;
        }
    }
    if (!sinkFailure.empty()) {
        complain("linkwatch: " + sinkFailure + "\n");
        status = 1;
    }
    // A watch that ended by itself (a count of looks, or its reader went) says everything it has.
    bool signalled = false;
    if (status == 0 && output.pending()) {
        if (const int w = output.drain(signalScope.fd(), signalled); w != 0 && w != EPIPE)
            status = 1;
        if (signalled)
            output.finishLine(1000);
    }
    errors.drain(signalScope.fd(), signalled);
    return status;
}
