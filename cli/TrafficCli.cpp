#include "TrafficCli.h"

#include "CliOutput.h"
#include "Clock.h"
#include "CommonFunctions.h"
#include "ConnChangeTracker.h"
#include "ConnPlatform.h"
#include "ConnSnapshot.h"
#include "JsonWriter.h"
#include "MonitorRows.h"

#include <QDateTime>
#include <QSet>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unordered_map>

#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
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
// (and SIGPIPE's handling) when the watch ends.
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
        if (m_fd >= 0)
            ::close(m_fd);
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
        std::signal(SIGPIPE, m_oldPipe);
    }
    int fd() const { return m_fd; }

    /** Waits up to ms for SIGINT or SIGTERM; true when one came. */
    bool wait(qint64 ms) const
    {
        pollfd p{m_fd, POLLIN, 0};
        const int n = ::poll(&p, 1, int(std::max<qint64>(0, ms)));
        if (n <= 0)
            return false;
        signalfd_siginfo info;
        return ::read(m_fd, &info, sizeof info) == ssize_t(sizeof info);
    }

private:
    int m_fd = -1;
    sigset_t m_old;
    void (*m_oldPipe)(int) = SIG_DFL;
};

enum class Event { Opened, Closed, Short };

const char* eventName(Event e)
{
    return e == Event::Opened ? "opened" : e == Event::Closed ? "closed" : "short";
}

class WatchWriter
{
public:
    WatchWriter(bool jsonLines, FILE* out) : m_json(jsonLines), m_out(out) {}

    void header()
    {
        if (m_json)
            return;
        QByteArray line = "Time\tEvent\t";
        line += MonitorFieldNames().join(QLatin1Char('\t')).toUtf8();
        line += "\tSent\tReceived\n";
        m_buffer += line;
    }

    void add(const QString& time, Event e, const TConnInfo& c, bool ownerKnown)
    {
        std::vector<QString> cells = MonitorRowTexts(TConnRows{c});
        if (!ownerKnown)
            cells[4].clear();
        const TcpTraffic& t = *c.Traffic;
        const bool bytes = t.has(TcpTraffic::HasBytes);
        const QStringList& names = MonitorFieldNames();
        if (m_json) {
            QByteArray& b = m_buffer;
            b += "{\"time\":";
            AppendJsonString(b, time);
            b += ",\"event\":\"";
            b += eventName(e);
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
            QByteArray& b = m_buffer;
            b += time.toLatin1();
            b += '\t';
            b += eventName(e);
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
    }

    /** Writes what was added; 0, or the errno value of the failed write. */
    int flush()
    {
        if (m_buffer.isEmpty())
            return 0;
        errno = 0;
        std::fwrite(m_buffer.constData(), 1, size_t(m_buffer.size()), m_out);
        m_buffer.clear();
        if (std::fflush(m_out) == 0 && !std::ferror(m_out))
            return 0;
        return errno ? errno : EIO;
    }

private:
    bool m_json;
    FILE* m_out;
    QByteArray m_buffer;
};

QString nowText()
{
    // Local time with its offset, so lines from several machines and time zones sort together.
    const QDateTime now = QDateTime::currentDateTime();
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// A time-wait socket is what is left of a connection that closed, not an endpoint of its own.
bool isRemnant(const TConnInfo& c)
{
    return c.State == 11;
}

QString tupleText(const TConnInfo& c)
{
    return c.Protocol + QLatin1Char(' ') + c.LocalAddr + QLatin1Char(' ') + QString::number(c.LocalPort) +
           QLatin1Char(' ') + c.RemoteAddr + QLatin1Char(' ') + QString::number(c.RemotePort);
}

// The final figures of a connection from the destroy notification of its socket, found by addresses and ports.
void takeFinalFigures(TConnInfo& c, const std::vector<DestroyedSocket>& destroyed)
{
    const bool v6 = c.Protocol.endsWith(QLatin1Char('6'));
    const uint8_t* local = v6 ? c.LocSockAddr.addr.data() : c.LocSockAddr.ipv4Bytes();
    const uint8_t* remote = v6 ? c.RemSockAddr.addr.data() : c.RemSockAddr.ipv4Bytes();
    const size_t n = v6 ? 16 : 4;
    for (auto it = destroyed.rbegin(); it != destroyed.rend(); ++it)
        if (it->ipv6 == v6 && it->localPort == c.LocalPort && it->remotePort == c.RemotePort &&
            std::memcmp(it->localAddr.data(), local, n) == 0 && std::memcmp(it->remoteAddr.data(), remote, n) == 0 &&
            it->traffic.fields != 0) {
            c.Traffic = it->traffic;
            return;
        }
}

} // namespace

int RunWatch(ConnPlatform& conns, SockDestroyListener* destroyListener, const WatchOptions& options, Clock& clock,
             FILE* out, FILE* err)
{
    SignalScope signalScope;
    if (signalScope.fd() < 0) {
        WriteUtf8(err, QStringLiteral("linkwatch: cannot watch for SIGINT and SIGTERM: %1\n").arg(SysErrorText(errno)));
        return 1;
    }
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
            WriteUtf8(err, QStringLiteral("linkwatch: short connections are not shown (the kernel's destroy "
                                          "notifications need CAP_NET_ADMIN): %1\n")
                               .arg(SysErrorText(rc)));
            listener = nullptr;
        }
    }
    WatchWriter writer(options.jsonLines, out);
    writer.header();
    ConnChangeTracker tracker;
    TConnRows rows;
    TConnRows previous;
    std::unordered_map<uint64_t, size_t> lastLive; ///< socket identity -> its row in previous

    int lastError = 0;
    qint64 due = clock.nowMs();
    for (qint64 tick = 0; options.maxTicks < 0 || tick < options.maxTicks; ++tick) {
        const int rc = BuildConnRows(conns, rows, options.family, options.type);
        if (rc != 0) {
            // A failed refresh is told once and retried; the watch goes on.
            if (rc != lastError)
                WriteUtf8(err, QStringLiteral("linkwatch: %1\n").arg(SysErrorText(rc)));
            lastError = rc;
        } else {
            lastError = 0;
            const std::vector<DestroyedSocket> destroyed = listener ? listener->take() : std::vector<DestroyedSocket>{};
            tracker.update(rows, options.family, options.type, destroyed);
            const QString time = nowText();
            const TConnRows& closed = tracker.closedRows();
            const int gone = tracker.closedCount() - tracker.shortCount();
            QSet<QString> goneTuples;
            for (int i = 0; i < tracker.closedCount(); ++i) {
                const TConnInfo& c = closed[size_t(i)];
                if (i < gone && isRemnant(c))
                    continue;
                if (i < gone)
                    goneTuples.insert(tupleText(c));
                writer.add(time, i < gone ? Event::Closed : Event::Short, c, tracker.closedOwnerKnown()[size_t(i)] != 0);
            }
            const std::vector<uint8_t>& fresh = tracker.newFlags();
            for (size_t i = 0; i < fresh.size(); ++i) {
                if (!fresh[i]) {
                    // A connection that went into time-wait keeps its identity but has ended.
                    if (isRemnant(rows[i]) && rows[i].SocketId != 0)
                        if (const auto it = lastLive.find(rows[i].SocketId); it != lastLive.end()) {
                            TConnInfo c = previous[it->second];
                            takeFinalFigures(c, destroyed);
                            writer.add(time, Event::Closed, c, true);
                        }
                    continue;
                }
                if (!isRemnant(rows[i])) {
                    writer.add(time, Event::Opened, rows[i], true);
                } else if (!goneTuples.contains(tupleText(rows[i]))) {
                    // What is left of a connection that came and went between two looks: a short connection.
                    TConnInfo c = rows[i];
                    takeFinalFigures(c, destroyed);
                    writer.add(time, Event::Short, c, c.ProcessID != 0);
                }
            }
        }
        if (rc == 0) {
            // The live TCP connections of this look, by identity, for the next one.
            lastLive.clear();
            for (size_t i = 0; i < rows.size(); ++i)
                if (rows[i].SocketId != 0 && rows[i].State > 0 && !isRemnant(rows[i]))
                    lastLive.emplace(rows[i].SocketId, i);
            previous.swap(rows);
        }
        if (const int w = writer.flush(); w != 0) {
            if (w == EPIPE)
                return 0; // the reader went away: the end of the watch, not a failure
            WriteUtf8(err, QStringLiteral("linkwatch: cannot write to standard output: %1\n").arg(SysErrorText(w)));
            return 1;
        }
        if (options.maxTicks >= 0 && tick + 1 >= options.maxTicks)
            break;
        // Refreshes keep their rhythm; one that ran late is not made up for.
        due += options.intervalMs;
        const qint64 now = clock.nowMs();
        if (due < now)
            due = now;
        if (signalScope.wait(due - now))
            break;
    }
    if (const int w = writer.flush(); w != 0 && w != EPIPE)
        return 1;
    return 0;
}
