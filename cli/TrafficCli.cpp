#include "TrafficCli.h"

#include "CliOutput.h"
#include "Clock.h"
#include "CommonFunctions.h"
#include "ConnWatch.h"
#include "ConnPlatform.h"
#include "ConnSnapshot.h"
#include "JsonWriter.h"
#include "MonitorTexts.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <QThread>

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

const QStringList& TrafficFieldNames()
{
    static const QStringList names = {QStringLiteral("Sent"),          QStringLiteral("Received"),
                                      QStringLiteral("Segments out"),  QStringLiteral("Segments in"),
                                      QStringLiteral("RTT us"),        QStringLiteral("RTT variance us"),
                                      QStringLiteral("Retransmits"),   QStringLiteral("Delivery rate")};
    return names;
}

void AppendTrafficTexts(const TcpTraffic& t, std::vector<QString>& cells)
{
    auto put = [&cells](bool has, quint64 v) { cells.push_back(has ? QString::number(v) : QString()); };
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
            const QByteArray path = "/proc/self/fd/" + QByteArray::number(m_fd);
            const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_APPEND);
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
    bool add(QByteArray line)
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
            const QByteArray& line = m_lines.front();
            const char* p = line.constData() + m_offset;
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
            const QByteArray rest = m_lines.front();
            m_lines.erase(m_lines.begin() + 1, m_lines.end());
            QElapsedTimer t;
            t.start();
            while (midLine() && t.elapsed() < ms && writeSome() == 0) {
                pollfd p{m_fd, POLLOUT, 0};
                ::poll(&p, 1, int(std::max<qint64>(1, ms - t.elapsed())));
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
    std::deque<QByteArray> m_lines;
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

    QByteArray header() const
    {
        if (m_json)
            return {};
        QByteArray line = "Time\tEvent\t";
        line += MonitorFieldNames().join(QLatin1Char('\t')).toUtf8();
        line += "\tSent\tReceived\n";
        return line;
    }

    QByteArray line(const QString& time, const WatchEvent& e) const
    {
        std::vector<QString> cells = MonitorRowTexts(TConnRows{e.row});
        // An owner not known is no process at all, whatever the reason.
        if (!e.ownerKnown)
            cells[4].clear();
        const TcpTraffic& t = *e.row.Traffic;
        const bool bytes = t.has(TcpTraffic::HasBytes);
        const QStringList& names = MonitorFieldNames();
        QByteArray b;
        if (m_json) {
            b += "{\"time\":";
            AppendJsonString(b, time);
            b += ",\"event\":\"";
            b += eventName(e.kind);
            b += '"';
            for (int f = 0; f < names.size(); ++f) {
                b += ',';
                AppendJsonString(b, names[f]);
                b += ':';
                AppendJsonString(b, cells[size_t(f)]);
            }
            b += ",\"Sent\":" + (bytes ? QByteArray::number(quint64(t.bytesSent)) : QByteArray("null"));
            b += ",\"Received\":" + (bytes ? QByteArray::number(quint64(t.bytesReceived)) : QByteArray("null"));
            b += "}\n";
        } else {
            b += time.toLatin1();
            b += '\t';
            b += eventName(e.kind);
            for (const QString& cell : cells) {
                b += '\t';
                AppendTsvField(b, cell);
            }
            b += '\t';
            if (bytes)
                b += QByteArray::number(quint64(t.bytesSent));
            b += '\t';
            if (bytes)
                b += QByteArray::number(quint64(t.bytesReceived));
            b += '\n';
        }
        return b;
    }

    /** The line that says how many events or notifications were lost. */
    QByteArray lostLine(const QString& time, uint64_t count) const
    {
        if (m_json)
            return "{\"time\":\"" + time.toLatin1() + "\",\"event\":\"lost\",\"count\":" + QByteArray::number(count) +
                   "}\n";
        return time.toLatin1() + "\tlost\t" + QByteArray::number(count) + '\n';
    }

private:
    bool m_json;
};

QString nowText()
{
    // Local time with its offset, so lines from several machines and time zones sort together.
    const QDateTime now = QDateTime::currentDateTime();
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs);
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
        WriteUtf8(err, QStringLiteral("linkwatch: cannot watch for SIGINT and SIGTERM: %1\n").arg(SysErrorText(errno)));
        return 1;
    }
    LineOutput output(out);
    LineOutput errors(err, 1u << 20);
    auto complain = [&errors](const QString& text) { errors.add(text.toUtf8()); };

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
            complain(QStringLiteral("linkwatch: short connections are not shown (the kernel refused its "
                                    "socket-destroy notifications): %1\n")
                         .arg(SysErrorText(rc)));
            listener = nullptr;
        }
    }
    WatchWriter writer(options.jsonLines);
    ConnWatch watch(options.family, options.type);
    TConnRows rows;
    uint64_t lostReported = 0; ///< notifications lost, as far as told
    uint64_t linesLost = 0;    ///< lines dropped for a reader that fell behind, not told yet
    bool first = true;
    int lastError = 0;

    // One look: events for what changed since the last one.
    auto look = [&]() {
        std::vector<DestroyedSocket> notes = listener ? listener->take() : std::vector<DestroyedSocket>{};
        const int rc = BuildConnRows(conns, rows, options.family, options.type);
        if (rc != 0) {
            // A failed refresh is told once and retried; the notifications wait for the next look.
            if (rc != lastError)
                complain(QStringLiteral("linkwatch: %1\n").arg(SysErrorText(rc)));
            lastError = rc;
            watch.carry(std::move(notes));
            return;
        }
        lastError = 0;
        std::vector<DestroyedSocket> late;
        if (int missing = watch.beginLook(std::move(rows), std::move(notes)); missing > 0 && listener) {
            for (int waited = 0; waited < kLateNoteWaitMs && missing > 0; waited += 5) {
                QThread::msleep(5);
                std::vector<DestroyedSocket> more = listener->take();
                missing -= watch.lateFor(more);
                late.insert(late.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
            }
        }
        const std::vector<WatchEvent> events = watch.endLook(std::move(late));
        const QString time = nowText();
        if (first) {
            output.add(writer.header());
            first = false;
        }
        const uint64_t lostNotes = listener ? listener->lost() - lostReported : 0;
        linesLost += output.takeDropped();
        if (lostNotes + linesLost > 0) {
            const QByteArray line = writer.lostLine(time, lostNotes + linesLost);
            if (output.hasRoom(size_t(line.size()) + 1024)) {
                output.add(line);
                complain(QStringLiteral("linkwatch: %1 events or destroy notifications lost (%2)\n")
                             .arg(lostNotes + linesLost)
                             .arg(linesLost ? QStringLiteral("the reader fell behind")
                                            : QStringLiteral("too many at once")));
                lostReported += lostNotes;
                linesLost = 0;
            }
        }
        for (const WatchEvent& e : events)
            output.add(writer.line(time, e));
    };

    int status = 0;
    qint64 due = clock.nowMs();
    for (qint64 tick = 0; options.maxTicks < 0 || tick < options.maxTicks;) {
        if (clock.nowMs() >= due) {
            look();
            ++tick;
            // Refreshes keep their rhythm; one that ran late is not made up for.
            due += options.intervalMs;
            if (due < clock.nowMs())
                due = clock.nowMs();
        }
        if (const int w = output.writeSome(); w != 0) {
            if (w != EPIPE) { // a reader that went away is the end of the watch, not a failure
                complain(QStringLiteral("linkwatch: cannot write to standard output: %1\n").arg(SysErrorText(w)));
                status = 1;
            }
            output.finishLine(0);
            break;
        }
        errors.writeSome();
        if (options.maxTicks >= 0 && tick >= options.maxTicks)
            break;
        pollfd p[3] = {{signalScope.fd(), POLLIN, 0},
                       {output.pending() ? output.fd() : -1, POLLOUT, 0},
                       {errors.pending() ? errors.fd() : -1, POLLOUT, 0}};
        const qint64 wait = std::max<qint64>(0, due - clock.nowMs());
        ::poll(p, 3, int(std::min<qint64>(wait, INT_MAX)));
        if ((p[0].revents & POLLIN) && signalScope.taken()) {
            // Ended by a signal: what goes out without waiting goes, a line begun is ended, the rest stays unsaid.
            output.writeSome();
            output.finishLine(1000);
            errors.finishLine(100);
            return 0;
        }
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
