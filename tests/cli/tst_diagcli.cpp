// --ping, --traceroute and --geo of the command line: transcripts on loopback and a local geolocation server.
#include "diag/LocalHttpServer.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

struct CliResult
{
    int code;
    QStringList out;
    QString err;
};

// Runs the program while this thread's event loop keeps serving a local server.
CliResult run(const QStringList& args, const QByteArray& geoHost = {}, const QString& stdoutFile = {},
              const QString& whoisConnect = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    if (!geoHost.isEmpty())
        env.insert(QStringLiteral("LINKWATCH_GEO_HOST"), QString::fromLatin1(geoHost));
    if (!whoisConnect.isEmpty())
        env.insert(QStringLiteral("LINKWATCH_WHOIS_CONNECT"), whoisConnect);
    p.setProcessEnvironment(env);
    if (!stdoutFile.isEmpty())
        p.setStandardOutputFile(stdoutFile);
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    p.start(QStringLiteral(LINKWATCH_EXE), args);
    loop.exec();
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        return {-1, {}, QStringLiteral("timed out")};
    }
    QString out = QString::fromUtf8(p.readAllStandardOutput());
    if (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return {p.exitCode(), out.split(QLatin1Char('\n')), QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

TEST(DiagCommandLine, PingAndTraceOnLoopback)
{
    for (const char* host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        const QString h = QString::fromLatin1(host);
        const CliResult ping = run({QStringLiteral("--ping"), h});
        if (ping.err.contains(QStringLiteral("not permitted")))
            GTEST_SKIP() << "this user may not send ICMP echo requests: " << ping.err.toStdString();
        EXPECT_EQ(ping.code, 0) << ping.err.toStdString();
        ASSERT_EQ(ping.out.size(), 13) << ping.out.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(ping.out[2], QStringLiteral("Pinging %1 [%1] with 32 bytes of data:").arg(h));
        EXPECT_TRUE(ping.out[6].startsWith(QStringLiteral("Reply from %1: bytes=32 time=").arg(h)));
        EXPECT_EQ(ping.out[10], QStringLiteral("    Packets: Sent = 4, Received = 4, Lost = 0 (0% loss)"));

        const CliResult trace = run({QStringLiteral("--traceroute"), h});
        EXPECT_EQ(trace.code, 0) << trace.err.toStdString();
        // A UDP socket of another program on a probe's port silences that probe, so only the ends are fixed.
        ASSERT_GE(trace.out.size(), 6) << trace.out.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(trace.out[0], QStringLiteral("Tracing route to ") + h);
        EXPECT_TRUE(trace.out[3].startsWith(QStringLiteral("1       "))) << trace.out[3].toStdString();
        const QString last = trace.out[trace.out.size() - 3];
        EXPECT_TRUE(last.endsWith(QStringLiteral(" ms   ") + h)) << last.toStdString();
        EXPECT_EQ(trace.out.last(), QStringLiteral("Trace complete."));
    }
}

TEST(DiagCommandLine, GeolocationAnswersAndErrors)
{
    LocalHttpServer server;
    server.response = LocalHttpServer::answer(
        "{\"status\":\"success\",\"country\":\"France\",\"city\":\"Paris\",\"lat\":48.8566,\"lon\":2.3522}");
    const CliResult ok = run({QStringLiteral("--geo"), QStringLiteral("192.0.2.7")}, server.hostAndPort());
    EXPECT_EQ(ok.code, 0) << ok.err.toStdString();
    ASSERT_EQ(ok.out.size(), 11);
    EXPECT_EQ(ok.out[0], QStringLiteral("Geolocation IP Address 192.0.2.7"));
    EXPECT_EQ(ok.out[2], QStringLiteral("Country: France"));
    EXPECT_EQ(ok.out[9], QStringLiteral("Lat: 48.8566"));
    const CliResult joined = run({QStringLiteral("--geo=192.0.2.7")}, server.hostAndPort());
    EXPECT_EQ(joined.out, ok.out) << joined.err.toStdString();

    server.response = LocalHttpServer::answer("{\"status\":\"fail\",\"message\":\"reserved range\"}");
    const CliResult fail = run({QStringLiteral("--geo"), QStringLiteral("10.0.0.1")}, server.hostAndPort());
    EXPECT_EQ(fail.code, 1);
    EXPECT_EQ(fail.err, QStringLiteral("Geolocation IP error: reserved range\n"));
    EXPECT_EQ(fail.out, QStringList{QString()});

    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const QByteArray closedHost = "127.0.0.1:" + QByteArray::number(closed.serverPort());
    closed.close();
    const CliResult refused = run({QStringLiteral("--geo"), QStringLiteral("10.0.0.1")}, closedHost);
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.startsWith(QStringLiteral("linkwatch: "))) << refused.err.toStdString();
}

// The service's texts reach the terminal without their control characters, on either stream.
TEST(DiagCommandLine, GeolocationControlCharactersAreBlanked)
{
    LocalHttpServer server;
    server.response =
        LocalHttpServer::answer("{\"status\":\"success\",\"city\":\"a\\u001b]0;title\\u0007b\\u0000c\\nd\","
                                "\"isp\":\"\\u009b2J\\u007f\",\"lat\":1,\"lon\":2}");
    const CliResult ok = run({QStringLiteral("--geo"), QStringLiteral("192.0.2.7")}, server.hostAndPort());
    EXPECT_EQ(ok.code, 0) << ok.err.toStdString();
    ASSERT_EQ(ok.out.size(), 11);
    EXPECT_EQ(ok.out[4], QStringLiteral("City: a ]0;title b c d"));
    EXPECT_EQ(ok.out[5], QStringLiteral("ISP:  2J "));

    server.response = LocalHttpServer::answer("{\"status\":\"fail\",\"message\":\"\\u001b[2Jgone\"}");
    const CliResult fail = run({QStringLiteral("--geo"), QStringLiteral("192.0.2.7")}, server.hostAndPort());
    EXPECT_EQ(fail.err, QStringLiteral("Geolocation IP error:  [2Jgone\n"));

    server.response = LocalHttpServer::answer("<html>\x1b[2J\n<p>x</p></html>", "text/html");
    const CliResult page = run({QStringLiteral("--geo"), QStringLiteral("192.0.2.7")}, server.hostAndPort());
    EXPECT_EQ(page.code, 1);
    EXPECT_EQ(page.err, QStringLiteral("linkwatch: Invalid JSON returned: <html> [2J\n<p>x</p></html>\n"));

    server.response = LocalHttpServer::answer("{\"status\":\"success\",\"lat\":\"nan\",\"lon\":\"inf\"}");
    const CliResult nan = run({QStringLiteral("--geo"), QStringLiteral("192.0.2.7")}, server.hostAndPort());
    EXPECT_EQ(nan.code, 1);
    EXPECT_EQ(nan.err, QStringLiteral("linkwatch: \"nan\" is not a valid coordinate\n"));
}

// A service that answers a megabyte gets its first few hundred characters on the terminal, either way it fails.
TEST(DiagCommandLine, GeolocationErrorsAreCut)
{
    LocalHttpServer server;
    const QByteArray page(500000, 'x');
    const struct
    {
        QByteArray body, type, start;
    } cases[] = {
        {"{\"status\":\"fail\",\"message\":\"" + page + "\"}", "application/json", "Geolocation IP error: xxx"},
        {"<html>" + page, "text/html", "linkwatch: Invalid JSON returned: <html>xxx"},
    };
    for (const auto& c : cases) {
        server.response = LocalHttpServer::answer(c.body, c.type);
        const CliResult r = run({QStringLiteral("--geo"), QStringLiteral("192.0.2.7")}, server.hostAndPort());
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.startsWith(QString::fromLatin1(c.start))) << r.err.left(100).toStdString();
        EXPECT_LT(r.err.size(), 400);
        EXPECT_TRUE(r.err.endsWith(QStringLiteral(" more characters]\n"))) << r.err.right(100).toStdString();
    }
}

// Every command says so when standard output cannot be written, and fails.
TEST(DiagCommandLine, EveryCommandReportsAFailedWriteToStandardOutput)
{
    LocalHttpServer geo;
    geo.response = LocalHttpServer::answer("{\"status\":\"success\",\"lat\":1,\"lon\":2}");
    // A whois server that answers one line and closes.
    QTcpServer whois;
    ASSERT_TRUE(whois.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&whois, &QTcpServer::newConnection, &whois, [&whois] {
        while (QTcpSocket* s = whois.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                s->readAll();
                s->write("domain: example.org\n");
                s->disconnectFromHost();
            });
        }
    });
    const QString whoisAt = QStringLiteral("127.0.0.1:") + QString::number(whois.serverPort());
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const QString closedPort = QString::number(closed.serverPort());
    closed.close();

    const QList<QStringList> commands = {
        {"--help"},
        {"--version"},
        {"--geo", "192.0.2.7"},
        {"--whois", "example.org"},
        {"--traceroute", "127.0.0.1"},
        {"--scan", "127.0.0.1", "-p", closedPort},
        {"--scan", "127.0.0.1", "--help"},
    };
    for (const QStringList& args : commands) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        const CliResult r = run(args, geo.hostAndPort(), QStringLiteral("/dev/full"), whoisAt);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains(QStringLiteral("cannot write to standard output: No space left on device")))
            << r.err.toStdString();
    }
}

TEST(DiagCommandLine, WrongUsage)
{
    for (const QStringList& args :
         {QStringList{QStringLiteral("--ping")},
          QStringList{QStringLiteral("--traceroute"), QStringLiteral("a"), QStringLiteral("b")},
          QStringList{QStringLiteral("--geo"), QString()}}) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        const CliResult r = run(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(r.err.contains(QStringLiteral("usage: linkwatch --"))) << r.err.toStdString();
    }
}
