// Traffic figures on the command line: --snapshot --stats on loopback connections that moved known byte counts,
// and --watch reporting connections opened, closed and short while it runs.
#include "LoopbackSockets.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A loopback connection whose two ends have moved known byte counts.
struct Connection
{
    Fd listener{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    Fd client{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    Fd server{-1};
    uint16_t port = 0, clientPort = 0;

    bool open()
    {
        if (!BindLoopback(listener.fd, AF_INET) || ::listen(listener.fd, 4) != 0)
            return false;
        port = BoundPort(listener.fd);
        if (!ConnectLoopback(client.fd, AF_INET, port))
            return false;
        server.fd = ::accept(listener.fd, nullptr, nullptr);
        clientPort = BoundPort(client.fd);
        return server.fd >= 0;
    }
    bool move(size_t up, size_t down)
    {
        return SendBytes(client.fd, up) && ReceiveBytes(server.fd, up) && SendBytes(server.fd, down) &&
               ReceiveBytes(client.fd, down);
    }
};

QString run(const QStringList& args, int* code = nullptr)
{
    QProcess p;
    p.start(QStringLiteral(LINKWATCH_EXE), args);
    p.waitForFinished(60000);
    if (code)
        *code = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(SnapshotStats, LoopbackBytesInTsvAndJson)
{
    Connection c;
    ASSERT_TRUE(c.open());
    ASSERT_TRUE(c.move(70000, 4321));
    Fd udp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(BindLoopback(udp.fd, AF_INET));
    const QString clientLocal = QStringLiteral("127.0.0.1:<%1>").arg(c.clientPort);
    const QString udpLocal = QStringLiteral("127.0.0.1:<%1>").arg(BoundPort(udp.fd));
    // An earlier connection may have left a time-wait remnant on the same client port: rows go by both ends.
    const QString serverLocal = QStringLiteral("127.0.0.1:<%1>").arg(c.port);

    // The last acknowledgement may still be on its way: look again for a moment.
    QStringList client;
    QStringList lines;
    for (int tries = 0; tries < 20; ++tries) {
        int code = -1;
        lines = run({"--snapshot", "--stats", "--family", "ipv4"}, &code).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(code, 0);
        for (const QString& l : lines)
            if (l.split('\t').value(1) == clientLocal && l.split('\t').value(2) == serverLocal)
                client = l.split('\t');
        if (client.value(6) == "70000")
            break;
        QThread::msleep(50);
    }
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[0], "Proto\tLocal IP and Port\tRemote IP and Port\tState\tProcess Id and Name\tCreated\tSent\t"
                        "Received\tSegments out\tSegments in\tRTT us\tRTT variance us\tRetransmits\tDelivery rate");
    ASSERT_EQ(client.size(), 14) << client.join('|').toStdString();
    EXPECT_EQ(client[6], "70000");
    EXPECT_EQ(client[7], "4321");
    EXPECT_GT(client[8].toInt(), 0);
    for (const QString& l : lines) {
        const QStringList f = l.split('\t');
        ASSERT_EQ(f.size(), 14) << l.toStdString();
        if (f[1] == serverLocal && f[2] == clientLocal) {
            EXPECT_EQ(f[6], "4321");
            EXPECT_EQ(f[7], "70000");
        }
        if (f[1] == udpLocal) {
            EXPECT_EQ(f.mid(6).join(QString()), QString()) << "UDP has no figures";
        }
    }

    const QJsonArray rows =
        QJsonDocument::fromJson(run({"--snapshot", "--stats", "--format", "json"}).toUtf8()).array();
    bool sawClient = false, sawUdp = false;
    for (const QJsonValue& v : rows) {
        const QJsonObject o = v.toObject();
        ASSERT_EQ(o.size(), 14);
        if (o["Local IP and Port"].toString() == clientLocal && o["Remote IP and Port"].toString() == serverLocal) {
            sawClient = true;
            EXPECT_TRUE(o["Sent"].isDouble());
            EXPECT_EQ(o["Sent"].toInteger(), 70000);
            EXPECT_EQ(o["Received"].toInteger(), 4321);
        }
        if (o["Local IP and Port"].toString() == udpLocal) {
            sawUdp = true;
            EXPECT_TRUE(o["Sent"].isNull());
            EXPECT_TRUE(o["Delivery rate"].isNull());
        }
    }
    EXPECT_TRUE(sawClient && sawUdp);
}

TEST(SnapshotStats, UsageErrors)
{
    for (const QStringList& bad :
         {QStringList{"--stats"}, QStringList{"--snapshot", "--interval", "2"}, QStringList{"--watch", "--snapshot"},
          QStringList{"--watch", "--format", "json"}, QStringList{"--watch", "--interval", "0"},
          QStringList{"--watch", "--interval", "soon"}, QStringList{"--watch", "-o", "/tmp/x"},
          QStringList{"--snapshot", "--format", "jsonl"}}) {
        QProcess p;
        p.start(QStringLiteral(LINKWATCH_EXE), bad);
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 2) << bad.join(' ').toStdString();
        EXPECT_FALSE(p.readAllStandardError().isEmpty());
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    }
}

// The watch as a script runs it, with lines read as they come.
class Watch
{
public:
    explicit Watch(const QStringList& args)
    {
        m_p.start(QStringLiteral(LINKWATCH_EXE), QStringList{"--watch", "--family", "ipv4", "--type", "tcp"} + args);
    }
    ~Watch()
    {
        if (m_p.state() != QProcess::NotRunning) {
            m_p.kill();
            m_p.waitForFinished(5000);
        }
    }
    /** Waits (bounded) for a line that contains all the texts. */
    QString waitFor(const QStringList& texts, int ms = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            while (m_p.canReadLine()) {
                const QString line = QString::fromUtf8(m_p.readLine()).trimmed();
                m_lines << line;
            }
            for (const QString& l : m_lines)
                if (std::all_of(texts.begin(), texts.end(), [&](const QString& x) { return l.contains(x); }))
                    return l;
            m_p.waitForReadyRead(100);
        }
        return {};
    }
    int stop(int signal)
    {
        ::kill(pid_t(m_p.processId()), signal);
        if (!m_p.waitForFinished(10000))
            return -1;
        return m_p.exitStatus() == QProcess::NormalExit ? m_p.exitCode() : -2;
    }
    QProcess m_p;
    QStringList m_lines;
};

TEST(Watch, OpenedAndClosedWithFinalByteCounts)
{
    Watch watch({"--interval", "0.5"});
    // The header comes after the first look, which is the starting point of the comparison.
    ASSERT_FALSE(watch.waitFor({"Time\tEvent\tProto"}).isEmpty());
    Connection c;
    ASSERT_TRUE(c.open());
    const QString local = QStringLiteral("\tTCP\t127.0.0.1:<%1>\t127.0.0.1:<%2>\t").arg(c.clientPort).arg(c.port);
    const QString opened = watch.waitFor({"\topened\t", local});
    ASSERT_FALSE(opened.isEmpty()) << watch.m_lines.join('\n').toStdString();
    EXPECT_TRUE(opened.contains(QStringLiteral("\testablished\t%1:").arg(::getpid()))) << opened.toStdString();
    EXPECT_TRUE(QDateTime::fromString(opened.section('\t', 0, 0), Qt::ISODateWithMs).isValid()) << opened.toStdString();

    ASSERT_TRUE(c.move(5000, 600));
    QThread::msleep(1200); // at least one look sees the counts
    c.client.reset();      // the client ends, the server end waits in close-wait
    c.server.reset();
    const QString closed = watch.waitFor({"\tclosed\t", local});
    ASSERT_FALSE(closed.isEmpty()) << watch.m_lines.join('\n').toStdString();
    EXPECT_TRUE(closed.endsWith("\t5000\t600")) << closed.toStdString();
    EXPECT_EQ(watch.stop(SIGTERM), 0);
}

TEST(Watch, ShortConnectionsAsJsonLines)
{
    Watch watch({"--interval", "2", "--format", "jsonl"});
    QThread::msleep(700); // after the first look
    Connection c;
    ASSERT_TRUE(c.open());
    ASSERT_TRUE(c.move(300, 20));
    c.client.reset(); // the client closes first: its end waits in time-wait
    c.server.reset();
    // The client closed first: its end is the one in time-wait.
    const QString line = watch.waitFor(
        {"\"event\":\"short\"",
         QStringLiteral("\"Local IP and Port\":\"127.0.0.1:<%1>\",\"Remote IP and Port\":\"127.0.0.1:<%2>\"")
             .arg(c.clientPort)
             .arg(c.port)},
        8000);
    ASSERT_FALSE(line.isEmpty()) << watch.m_lines.join('\n').toStdString();
    const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
    EXPECT_EQ(o["Proto"].toString(), "TCP");
    EXPECT_TRUE(o.contains("time") && o.contains("Sent") && o.contains("Received"));
    if (!o["Sent"].isNull()) { // the destroy notifications carried the final counts
        EXPECT_EQ(o["Sent"].toInteger(), 300);
        EXPECT_EQ(o["Received"].toInteger(), 20);
    }
    EXPECT_EQ(watch.stop(SIGINT), 0);
}

// Runs the benchmark's connection generator: n a second for the seconds given; its log goes to logPath.
bool churn(const QString& logPath, int rate, double seconds, int longMs)
{
    QProcess p;
    p.start(QStringLiteral(CHURN_EXE), {"run", "--rate", QString::number(rate), "--seconds", QString::number(seconds),
                                        "--long-ms", QString::number(longMs), "--log", logPath});
    return p.waitForFinished(int(seconds * 1000) + longMs + 30000) && p.exitCode() == 0;
}

// Under churn (IPv4 and IPv6, FIN and reset closes, short and long-lived), every connection end is told exactly once
// (opened and closed, or short) with the bytes it really moved, and no remnant is told at all.
TEST(Watch, ChurnExactlyOnceWithFinalCounts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess watch;
    watch.setStandardOutputFile(dir.filePath("watch.tsv"));
    watch.start(QStringLiteral(LINKWATCH_EXE), {"--watch", "--type", "tcp", "--interval", "0.5"});
    ASSERT_TRUE(watch.waitForStarted());
    QElapsedTimer t;
    t.start();
    while (QFileInfo(dir.filePath("watch.tsv")).size() == 0 && t.elapsed() < 10000)
        watch.waitForFinished(50);
    const QByteArray complaint = watch.readAllStandardError();
    if (complaint.contains("short connections are not shown")) {
        watch.kill();
        watch.waitForFinished();
        GTEST_SKIP() << "no destroy notifications here: " << complaint.toStdString();
    }
    ASSERT_TRUE(churn(dir.filePath("log"), 100, 2.5, 1200));
    QThread::msleep(1500); // the last closes, and a look or two after them
    ::kill(pid_t(watch.processId()), SIGTERM);
    ASSERT_TRUE(watch.waitForFinished(10000));
    EXPECT_EQ(watch.exitCode(), 0);

    QProcess compare;
    compare.start(QStringLiteral(CHURN_EXE), {"compare", dir.filePath("log"), dir.filePath("watch.tsv")});
    ASSERT_TRUE(compare.waitForFinished(30000));
    const QString figures = QString::fromUtf8(compare.readAllStandardOutput());
    EXPECT_EQ(compare.exitCode(), 0) << figures.toStdString();
    EXPECT_TRUE(figures.contains(QRegularExpression("exactly once with true counts [1-9]"))) << figures.toStdString();
}

// SIGINT and SIGTERM end the watch at once while its reader does not read (standard output full), with exit 0 and
// no line left half written.
TEST(Watch, SignalEndsItWhileTheReaderPauses)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        int pipeFds[2];
        ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
        Fd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
        ::fcntl(writeEnd.fd, F_SETPIPE_SZ, 4096); // full after a few dozen lines
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, writeEnd.fd, 1);
        const QByteArray exe = LINKWATCH_EXE;
        char* argv[] = {const_cast<char*>(exe.constData()), const_cast<char*>("--watch"), const_cast<char*>("--type"),
                        const_cast<char*>("tcp"), const_cast<char*>("--interval"), const_cast<char*>("0.5"),
                        const_cast<char*>("--format"), const_cast<char*>("jsonl"), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        writeEnd.reset();

        // Connections come and go until the pipe is full and the watch is stuck with lines to write.
        QThread::msleep(700);
        ASSERT_TRUE(churn(dir.filePath("log"), 100, 1.5, 0));
        int queued = 0;
        ::ioctl(readEnd.fd, FIONREAD, &queued);
        EXPECT_GE(queued, 3000) << "the pipe should be full";

        QElapsedTimer stopped;
        stopped.start();
        ::kill(pid, signal);
        int status = -1;
        while (::waitpid(pid, &status, WNOHANG) == 0 && stopped.elapsed() < 5000)
            QThread::msleep(10);
        if (stopped.elapsed() >= 5000) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            FAIL() << "still running 5 s after the signal";
        }
        EXPECT_LT(stopped.elapsed(), 2000);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

        QByteArray out;
        char buf[4096];
        for (ssize_t n; (n = ::read(readEnd.fd, buf, sizeof buf)) > 0;)
            out.append(buf, n);
        ASSERT_FALSE(out.isEmpty());
        EXPECT_TRUE(out.endsWith('\n')) << "a line left half written: " << out.right(200).toStdString();
        for (const QByteArray& line : out.split('\n')) {
            if (!line.isEmpty()) {
                EXPECT_TRUE(QJsonDocument::fromJson(line).isObject()) << line.toStdString();
            }
        }
    }
}

} // namespace
