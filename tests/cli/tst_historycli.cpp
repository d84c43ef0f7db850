// linkwatch --history against a history file made here: the filters as a table, the formats, the summary, the
// errors.
#include "HistoryStore.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct Result
{
    int status = -1;
    QString out;
    QString err;
};

class HistoryCliTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        history::HistoryStore store;
        std::string why;
        history::StoreOptions o;
        o.maxAge = std::chrono::hours(24 * 365 * 50);
        ASSERT_TRUE(store.open(path.toStdString(), history::HistoryStore::Mode::Record, o, why)) << why;
        // Remote ports tell the rows apart. Times: UTC, the test's time zone.
        struct Seed { const char* when; const char* process; const char* remote; uint16_t port; int proto; };
        const Seed seeds[] = {
            {"2026-12-10T08:00:00Z", "curl", "192.0.2.1", 1001, 6},
            {"2026-12-11T09:00:00Z", "firefox", "2001:db8::1", 1002, 6},
            {"2026-12-11T10:00:00Z", "dnsmasq", "192.0.2.53", 53, 17},
            {"2026-12-12T11:00:00Z", "curl", "192.0.2.2", 1004, 6},
            {"2026-12-12T13:00:00Z", "ev\x1b[2Jil", "192.0.2.3", 1005, 6},
        };
        uint64_t cookie = 1;
        for (const Seed& s : seeds) {
            history::ConnEvent e;
            e.kind = history::ConnEvent::Kind::Opened;
            e.cookie = cookie++;
            e.timeMs = QDateTime::fromString(QString::fromLatin1(s.when), Qt::ISODate).toMSecsSinceEpoch();
            e.protocol = s.proto;
            e.family = std::string(s.remote).find(':') != std::string::npos ? 6 : 4;
            e.localAddress = e.family == 6 ? "::1" : "10.0.0.2";
            e.localPort = 40000;
            e.remoteAddress = s.remote;
            e.remotePort = s.port;
            e.state = 5;
            e.pid = 300;
            e.processName = s.process;
            e.executable = std::string("/usr/bin/") + s.process;
            e.user = "ann";
            ASSERT_TRUE(store.add(e, why)) << why;
            history::ConnEvent c = e;
            c.kind = history::ConnEvent::Kind::Closed;
            c.timeMs = e.timeMs + 1500;
            c.bytesSent = 100;
            c.bytesReceived = 1000;
            ASSERT_TRUE(store.add(c, why)) << why;
        }
        ASSERT_TRUE(store.flush(why)) << why;
    }

    Result run(QStringList arguments)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        env.insert(QStringLiteral("LINKWATCH_HOME"), dir.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(LINKWATCH_EXE), arguments);
        if (!p.waitForFinished(30000))
            return {};
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("history.db3"));
};

TEST_F(HistoryCliTest, FiltersAsATable)
{
    struct Case { QStringList arguments; QList<int> ports; };
    const Case cases[] = {
        {{}, {1005, 1004, 53, 1002, 1001}},
        {{"--process", "curl"}, {1004, 1001}},
        {{"--since", "2026-12-11", "--until", "2026-12-12T12:00"}, {1004, 53, 1002}},
        {{"--since=2026-12-11T10:00:00Z"}, {1005, 1004, 53}},
        {{"--remote", "2001:DB8::1"}, {1002}},
        {{"--port", "53", "--protocol", "udp"}, {53}},
        {{"--port", "40000", "--protocol", "TCP", "--limit", "2"}, {1005, 1004}},
        {{"--process", "nobody"}, {}},
        {{"--since", "100000d"}, {1005, 1004, 53, 1002, 1001}}, // a time ago
    };
    for (const Case& c : cases) {
        const Result r = run(QStringList{"--history", "--format", "jsonl"} << c.arguments);
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        QList<int> ports;
        for (const QString& line : r.out.split('\n', Qt::SkipEmptyParts))
            ports << QJsonDocument::fromJson(line.toUtf8()).object().value("remotePort").toInt();
        EXPECT_EQ(ports, c.ports);
    }
}

TEST_F(HistoryCliTest, FormatsAndSummary)
{
    Result tsv = run({"--history", "--limit", "2"});
    ASSERT_EQ(tsv.status, 0) << tsv.err.toStdString();
    const QStringList lines = tsv.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "Proto\tLocal IP and Port\tRemote IP and Port\tState\tProcess Id and Name\tFirst Seen\tClosed\t"
                        "Sent\tReceived\tShort\tPath\tUser");
    EXPECT_EQ(lines[1], "TCP\t10.0.0.2:40000\t192.0.2.3:1005\testablished\t300 ev [2Jil\t2026-12-12T13:00:00.000Z\t"
                        "2026-12-12T13:00:01.500Z\t100\t1000\t\t/usr/bin/ev [2Jil\tann")
        << "control characters blanked";

    Result json = run({"--history", "--remote", "2001:db8::1", "--format", "json"});
    ASSERT_EQ(json.status, 0);
    const QJsonArray rows = QJsonDocument::fromJson(json.out.toUtf8()).array();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]["protocol"], "TCP6");
    EXPECT_EQ(rows[0]["process"], "firefox");
    EXPECT_EQ(rows[0]["sent"], 100);
    EXPECT_EQ(rows[0]["closed"], "2026-12-11T09:00:01.500Z");
    EXPECT_EQ(QJsonDocument::fromJson(run({"--history", "--process", "x", "--format", "json"}).out.toUtf8()).array().size(), 0);

    Result summary = run({"--history", "--summary", "--until", "2026-12-12T12:00"});
    ASSERT_EQ(summary.status, 0);
    EXPECT_EQ(summary.out, "Process\tConnections\tSent\tReceived\tFirst Seen\tLast Seen\n"
                           "curl\t2\t200\t2000\t2026-12-10T08:00:00.000Z\t2026-12-12T11:00:01.500Z\n"
                           "dnsmasq\t1\t100\t1000\t2026-12-11T10:00:00.000Z\t2026-12-11T10:00:01.500Z\n"
                           "firefox\t1\t100\t1000\t2026-12-11T09:00:00.000Z\t2026-12-11T09:00:01.500Z\n");
}

TEST_F(HistoryCliTest, ErrorsAreOneClearLine)
{
    struct Case { QStringList arguments; int status; const char* message; };
    const Case cases[] = {
        {{"--since", "yesterday"}, 2, "--since is a date"},
        {{"--port", "70000"}, 2, "--port is a number from 0 to 65535"},
        {{"--remote", "example.org"}, 2, "--remote is a numeric IPv4 or IPv6 address"},
        {{"--protocol", "icmp"}, 2, "--protocol must be tcp or udp"},
        {{"--format", "html"}, 2, "--format of --history must be tsv, json or jsonl"},
        {{"--limit", "0"}, 2, "--limit is a number of rows"},
        {{"--process", "a", "--process", "b"}, 2, "--process is given more than once"},
        {{"--file", "/nonexistent/history.db3"}, 1, "Cannot open the history file /nonexistent/history.db3"},
    };
    for (const Case& c : cases) {
        const Result r = run(QStringList{"--history"} << c.arguments);
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("linkwatch: ") + c.message)) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists("/nonexistent/history.db3"));
    }
    // A damaged file is refused and left as it is.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray(5000, 'x'));
    f.close();
    const Result r = run({"--history"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("the file is damaged")) << r.err.toStdString();
    EXPECT_EQ(QFileInfo(path).size(), 5000);
}

} // namespace
