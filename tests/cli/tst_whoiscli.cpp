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
        const QString answer = QStringLiteral("domain: COM\nwhois: whois.verisign-grs.com\nstatus: ACTIVE\n");
        QTest::newRow("automatic, one referral")
            << QStringList{"--whois", "https://EXAMPLE.COM/"} << true << 0
            << "Query started: EXAMPLE.COM to whois.iana.org\n" + answer +
                   "Secondary Query: EXAMPLE.COM to whois.verisign-grs.com\n" + answer;
        QTest::newRow("server given") << QStringList{"--whois=example.org", "--server", "whois.pir.org [org Domains]"}
                                      << true << 0 << "Query started: example.org to whois.pir.org\n" + answer;
        QTest::newRow("refused") << QStringList{"--whois", "192.0.2.1"} << false << 1
                                 << "Query started: 192.0.2.1 to whois.arin.net\nNo Whois service available\n";
        QTest::newRow("invalid query") << QStringList{"--whois", "word"} << true << 1
                                       << "Invalid domain or IP address: word\n";
        QTest::newRow("no query") << QStringList{"--whois"} << true << 2 << "";
        QTest::newRow("empty server") << QStringList{"--whois", "a.org", "--server", " "} << true << 2 << "";
    }
    void transcriptAndStatus()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, listening);
        QFETCH(int, status);
        QFETCH(QString, output);
        LoopbackWhoisServers net;
        QVERIFY(net.start(1));
        net[0].chunks = {"domain: COM\nwhois: whois.verisign-grs.com\nstatus: ACTIVE\n"};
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
    }
};

QTEST_GUILESS_MAIN(TestWhoisCli)
#include "tst_whoiscli.moc"
