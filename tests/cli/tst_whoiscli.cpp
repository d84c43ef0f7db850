// linkwatch --whois against a whois server of the test, reached through LINKWATCH_WHOIS_CONNECT: the
// transcript on standard output and the exit status.
#include "whois/WhoisTestServers.h"

#include <QProcess>
#include <QtTest>

class TestWhoisCli : public QObject
{
    Q_OBJECT

private slots:
    void transcriptAndStatus_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QByteArray>("served"); // empty: the answer below
        const QString answer = QStringLiteral("domain: COM\nwhois: whois.verisign-grs.com\nstatus: ACTIVE\n");
        // Escape sequences, also inside the referral that the "Secondary Query:" line names, and a lone CR.
        const QByteArray hostile = "t\x1b]0;title\x07\x1b[2J\r\nwhois: whois.e\x1b[2Jvil\r\nx\ry\r\n";
        const QString shown = "t ]0;title  [2J\nwhois: whois.e [2Jvil\nx\ny\n";
        QTest::newRow("control characters blanked") << QStringList{"--whois", "evil.example"} << true << 0
                                                    << "Query started: evil.example to whois.iana.org\n" + shown +
                                                           "Secondary Query: evil.example to whois.e [2jvil\n" + shown
                                                    << hostile;
        QTest::newRow("query with CR LF refused") << QStringList{"--whois", "example.zz\r\nsecond.example"} << true << 1
                                                  << "Invalid domain or IP address: example.zz\\r\\nsecond.example\n"
                                                  << QByteArray();
        QTest::newRow("timeout not a number of seconds")
            << QStringList{"--whois", "a.org", "--timeout", "0"} << true << 2 << "" << QByteArray();
        QTest::newRow("automatic, one referral")
            << QStringList{"--whois", "https://EXAMPLE.COM/"} << true << 0
            << "Query started: EXAMPLE.COM to whois.iana.org\n" + answer +
                   "Secondary Query: EXAMPLE.COM to whois.verisign-grs.com\n" + answer
            << QByteArray();
        QTest::newRow("server given") << QStringList{"--whois=example.org", "--server", "whois.pir.org [org Domains]"}
                                      << true << 0 << "Query started: example.org to whois.pir.org\n" + answer
                                      << QByteArray();
        QTest::newRow("refused") << QStringList{"--whois", "192.0.2.1"} << false << 1
                                 << "Query started: 192.0.2.1 to whois.arin.net\nNo Whois service available\n"
                                 << QByteArray();
        QTest::newRow("invalid query") << QStringList{"--whois", "word"} << true << 1
                                       << "Invalid domain or IP address: word\n"
                                       << QByteArray();
        QTest::newRow("no query") << QStringList{"--whois"} << true << 2 << "" << QByteArray();
        QTest::newRow("empty server") << QStringList{"--whois", "a.org", "--server", " "} << true << 2 << ""
                                      << QByteArray();
    }
    void transcriptAndStatus()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, listening);
        QFETCH(int, status);
        QFETCH(QString, output);
        QFETCH(QByteArray, served);
        LoopbackWhoisServers net;
        QVERIFY(net.start(1));
        net[0].chunks = {served.isEmpty() ? "domain: COM\nwhois: whois.verisign-grs.com\nstatus: ACTIVE\n" : served};
        const QString address = listening ? net[0].address() : LoopbackWhoisServers::refusingAddress();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LINKWATCH_WHOIS_CONNECT"), address + QLatin1Char(':') + QString::number(net.port()));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(LINKWATCH_EXE), arguments);
        // The server answers from this test's event loop while the program runs.
        QTRY_COMPARE_WITH_TIMEOUT(p.state(), QProcess::NotRunning, 20000);
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), status);
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), output);
        QCOMPARE(p.readAllStandardError().isEmpty(), status != 2);
        if (status != 0)
            QVERIFY(net[0].queries.isEmpty());
    }

    // A server that never closes: each piece is printed as it arrives, so a signal loses nothing, and
    // --timeout ends the query with what arrived.
    void stalledServer()
    {
        LoopbackWhoisServers net;
        QVERIFY(net.start(1));
        net[0].chunks = {"line one\n", "line two\n"};
        net[0].pauseMs = 100;
        net[0].end = LoopbackWhoisServer::End::Hold;
        const QString expected = "Query started: example.org to whois.pir.org\nline one\nline two\n";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LINKWATCH_WHOIS_CONNECT"), net[0].address() + ':' + QString::number(net.port()));

        QProcess killed;
        killed.setProcessEnvironment(env);
        killed.start(QStringLiteral(LINKWATCH_EXE), {"--whois", "example.org"});
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += killed.readAllStandardOutput()).contains("line two\n"), 10000);
        killed.terminate();
        QTRY_COMPARE_WITH_TIMEOUT(killed.state(), QProcess::NotRunning, 10000);
        out += killed.readAllStandardOutput();
        QCOMPARE(killed.exitStatus(), QProcess::CrashExit); // ended by the signal
        QCOMPARE(QString::fromUtf8(out), expected);

        QProcess timed;
        timed.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        timed.start(QStringLiteral(LINKWATCH_EXE), {"--whois", "example.org", "--timeout", "2"});
        QTRY_COMPARE_WITH_TIMEOUT(timed.state(), QProcess::NotRunning, 10000);
        QVERIFY2(clock.elapsed() >= 1900 && clock.elapsed() < 6000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(timed.exitStatus(), QProcess::NormalExit);
        QCOMPARE(timed.exitCode(), 1);
        QCOMPARE(QString::fromUtf8(timed.readAllStandardOutput()), expected);
        QCOMPARE(QString::fromUtf8(timed.readAllStandardError()),
                 QStringLiteral("linkwatch: the whois query timed out after 2 s\n"));
        net[0].closeAll();
    }
};

QTEST_GUILESS_MAIN(TestWhoisCli)
#include "tst_whoiscli.moc"
