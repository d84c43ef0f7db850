// The whois client against whois servers on loopback addresses, reached by name through a resolver that
// knows only them: server choice, referrals, transcripts, errors, Abort and the 1 MiB cut.
#include "TAsyncDnsLookup.h"
#include "TWhoisCli.h"
#include "WhoisErrors.h"
#include "WhoisServers.h"
#include "WhoisTestServers.h"

#include <QtTest>

#include <cerrno>
#include <netdb.h>

class TestWhoisClient : public QObject
{
    Q_OBJECT

private:
    struct Done
    {
        quint16 code;
        QString transcript;
    };
    std::shared_ptr<LoopbackResolver> resolver;
    std::shared_ptr<TAsyncDnsLookup> pool;
    LoopbackWhoisServers net;
    TWhoisCli* cli = nullptr;
    QList<Done> done;
    QString texts; ///< what the text event handed out, joined

    static const QString& crlf()
    {
        static const QString s = QStringLiteral("\r\n");
        return s;
    }
    // Server i answers for these names.
    void name(const QString& host, int server) { resolver->set(host, net[server].address()); }

private slots:
    void init()
    {
        qunsetenv("LINKWATCH_WHOIS_CONNECT");
        resolver = std::make_shared<LoopbackResolver>();
        pool = std::make_shared<TAsyncDnsLookup>(resolver, 2);
        QVERIFY(net.start(3));
        cli = new TWhoisCli(pool);
        cli->setPort(net.port());
        done.clear();
        texts.clear();
        cli->setOnText([this](const QString& text) { texts += text; });
        cli->setOnQueryDone([this](QObject* sender, quint16 code) {
            QCOMPARE(sender, cli);
            done.append({code, cli->WhoisResp()});
        });
    }
    void cleanup()
    {
        delete cli;
        net.servers.clear();
        pool.reset();
    }

    void defaults()
    {
        const QStringList& table = DefaultWhoisServers();
        QCOMPARE(table.size(), 233);
        QCOMPARE(table.first(), QStringLiteral("?? whois.iana.org"));
        QCOMPARE(table.mid(1, 3), (QStringList{"00 whois.ripe.net", "00 whois.arin.net", "00 whois.apnic.net"}));
        // The two-label rows stand exactly where they must; every other row has a single-label key.
        const QList<int> twoLabel{36,  55,  57,  72,  78,  79,  80,  99,  153, 177,
                                  181, 182, 212, 213, 214, 215, 217, 219, 233};
        for (int row = 5; row <= 233; ++row) {
            const QString key = table.at(row - 1).section(QLatin1Char(' '), 0, 0);
            QCOMPARE(key.count(QLatin1Char('.')), twoLabel.contains(row) ? 1 : 0);
            QVERIFY2(table.at(row - 1).section(QLatin1Char(' '), 1).startsWith(QLatin1String("whois")) ||
                         key == QLatin1String("pe") || key == QLatin1String("cc") || key == QLatin1String("tv"),
                     qPrintable(table.at(row - 1)));
        }
        QCOMPARE(cli->Host(), QStringLiteral("whois.ripe.net"));
        QCOMPARE(cli->WhoisServers(), table);
    }

    // Linux errors in the socket numbering of the transcript, with their texts.
    void errorCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("text");
        QTest::newRow("refused") << int(WhoisErrorFromErrno(ECONNREFUSED)) << 10061 << "Connection refused";
        QTest::newRow("timed out") << int(WhoisErrorFromErrno(ETIMEDOUT)) << 10060 << "Connection timed out";
        QTest::newRow("no route") << int(WhoisErrorFromErrno(EHOSTUNREACH)) << 10065 << "No route to host";
        QTest::newRow("network") << int(WhoisErrorFromErrno(ENETUNREACH)) << 10051 << "Network is unreachable";
        QTest::newRow("reset") << int(WhoisErrorFromErrno(ECONNRESET)) << 10054 << "Connection reset by peer";
        QTest::newRow("no permission") << int(WhoisErrorFromErrno(EACCES)) << 10013 << "Permission denied";
        QTest::newRow("other errno") << int(WhoisErrorFromErrno(EIO)) << EIO << "Not a Winsocket error";
        QTest::newRow("name unknown") << int(WhoisErrorFromResolver(EAI_NONAME)) << 11001 << "Host not found";
        QTest::newRow("resolver busy") << int(WhoisErrorFromResolver(EAI_AGAIN)) << 11002
                                       << "Non-authoritative host not found";
        QTest::newRow("resolver failed") << int(WhoisErrorFromResolver(EAI_FAIL)) << 11003 << "Non-recoverable error";
    }
    void errorCodes()
    {
        QFETCH(int, code);
        QFETCH(int, expected);
        QFETCH(QString, text);
        QCOMPARE(code, expected);
        QCOMPARE(WhoisErrorText(quint16(code)), text);
    }

    void serverChoice_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("server");
        QTest::newRow("one dot") << "example.com"
                                 << "whois.verisign-grs.com";
        QTest::newRow("deeper name, last label") << "a.b.example.de"
                                                 << "whois.denic.de";
        QTest::newRow("two labels beat the earlier com row") << "shop.br.com"
                                                             << "whois.centralnic.com";
        QTest::newRow("two labels beat the uk row") << "www.ac.uk"
                                                    << "whois.ja.net";
        QTest::newRow("two labels under nl") << "x.co.nl"
                                             << "whois.co.nl";
        QTest::newRow("unknown second level: last label") << "x.co.uk"
                                                          << "whois.nic.uk";
        QTest::newRow("upper case matches no row") << "EXAMPLE.COM"
                                                   << "whois.iana.org";
        QTest::newRow("unknown suffix") << "example.invalid"
                                        << "whois.iana.org";
        QTest::newRow("a leading dot is not used") << ".com"
                                                   << "whois.iana.org";
        QTest::newRow("00 takes the last 00 row") << "host.00"
                                                  << "whois.apnic.net";
        QTest::newRow("IPv4") << "192.0.2.1"
                              << "whois.arin.net";
        QTest::newRow("IPv6") << "2001:db8::1"
                              << "whois.arin.net";
    }
    void serverChoice()
    {
        QFETCH(QString, query);
        QFETCH(QString, server);
        QCOMPARE(TWhoisCli::AutoServer(query, DefaultWhoisServers()), server);
        QCOMPARE(TWhoisCli::AutoServer(query, {}), query.contains(QLatin1Char(':')) || query.at(0).isDigit()
                                                       ? QStringLiteral("whois.arin.net")
                                                       : QStringLiteral("whois.iana.org"));
    }

    void normalising_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("query");
        QTest::newRow("blanks and controls") << " \t example.org \r\n"
                                             << "example.org";
        QTest::newRow("https, case, slash") << "HTTPS://Example.COM/"
                                            << "Example.COM";
        QTest::newRow("http and only one slash") << "http://example.org//"
                                                 << "example.org/";
        QTest::newRow("scheme keeps 99 characters") << "http://" + QString(120, 'a') << QString(99, 'a');
    }
    void normalising()
    {
        QFETCH(QString, typed);
        QFETCH(QString, query);
        QCOMPARE(TWhoisCli::NormaliseQuery(typed), query);
    }

    void referralLines_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("referral");
        QTest::newRow("whois:") << "domain: COM\nwhois:        whois.verisign-grs.com\nstatus: ACTIVE\n"
                                << "whois.verisign-grs.com";
        QTest::newRow("Whois Server:, lower case") << "a\r\n   Registrar WHOIS Server: Whois.Example.NET \r\nb\r\n"
                                                   << "whois.example.net";
        QTest::newRow("self skipped, next taken") << "whois: whois.iana.org\nwhois: whois.nic.example\nx\n"
                                                  << "whois.nic.example";
        QTest::newRow("refer: is no referral") << "refer: whois.verisign-grs.com\nb\nc\n"
                                               << "";
        QTest::newRow("nettype allocated, resourcelink")
            << "NetRange: 193.0.0.0 - 193.255.255.255\nNetType:        Allocated to RIPE NCC\n"
               "ResourceLink:  https://apps.db.ripe.net/search/query.html\nResourceLink:  whois.ripe.net\n"
            << "whois.ripe.net";
        QTest::newRow("nettype transferred, referralserver")
            << "x\nNetType: Early Registrations, Transferred to APNIC\nReferralServer: whois://whois.apnic.net\n"
            << "whois.apnic.net";
        QTest::newRow("resourcelink with http:// skipped")
            << "x\nNetType: Allocated to LACNIC\nResourceLink: http://whois.lacnic.net\n"
            << "";
        QTest::newRow("allocated to at the start does not count")
            << "x\nallocated to nettype: y\nResourceLink: whois.lacnic.net\n"
            << "";
    }
    void referralLines()
    {
        QFETCH(QString, answer);
        QFETCH(QString, referral);
        QCOMPARE(TWhoisCli::FindReferral(answer, QStringLiteral("whois.iana.org")), referral);
    }

    void invalidQueryAndEmptyServerCompleteAtOnce()
    {
        cli->setQuery(QStringLiteral(" word "));
        cli->StartAutoQuery();
        QCOMPARE(done.size(), 1);
        QCOMPARE(done[0].code, 0);
        QCOMPARE(done[0].transcript, "Invalid domain or IP address: word" + crlf());
        QCOMPARE(cli->Query(), QStringLiteral("word"));

        cli->setQuery(QStringLiteral("example.com"));
        cli->setHost(QStringLiteral("  [Top Level Domains]"));
        cli->StartQuery();
        QCOMPARE(done.size(), 2);
        QCOMPARE(done[1].transcript, "Failed to find Whois server: " + crlf());
        QCOMPARE(resolver->asked(), QStringList());
    }

    // The root server is asked for an upper-case name and refers to the suffix's server.
    void referralFollowedOnce()
    {
        name("whois.iana.org", 0);
        name("whois.verisign-grs.com", 1);
        net[0].chunks = {"% IANA WHOIS server\nrefer: whois.verisign-grs.com\n\ndomain: COM\n"
                         "whois: whois.verisign-grs.com\n"};
        // The second answer names a third server: a referral is followed only once.
        net[1].chunks = {"Domain Name: EXAMPLE.COM\r\nRegistrar WHOIS Server: whois.registrar.example\r\n"
                         "Updated: today\r\n"};
        cli->setQuery(QStringLiteral("https://EXAMPLE.COM/"));
        cli->StartAutoQuery();
        QVERIFY(done.isEmpty());
        QTRY_COMPARE(done.size(), 1);
        QCOMPARE(done[0].code, 0);
        QCOMPARE(done[0].transcript,
                 "Query started: EXAMPLE.COM to whois.iana.org\r\n"
                 "% IANA WHOIS server\r\nrefer: whois.verisign-grs.com\r\n\r\ndomain: COM\r\n"
                 "whois: whois.verisign-grs.com\r\n"
                 "Secondary Query: EXAMPLE.COM to whois.verisign-grs.com\r\n"
                 "Domain Name: EXAMPLE.COM\r\nRegistrar WHOIS Server: whois.registrar.example\r\nUpdated: today\r\n");
        QCOMPARE(net[0].queries, QStringList{"EXAMPLE.COM"});
        QCOMPARE(net[1].queries, QStringList{"EXAMPLE.COM"});
        QCOMPARE(resolver->asked(), (QStringList{"whois.iana.org", "whois.verisign-grs.com"}));
        QTest::qWait(50);
        QCOMPARE(done.size(), 1);
        // The text event handed out the same transcript piece by piece, with the servers' own line ends.
        texts.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        QCOMPARE(texts, QString(done[0].transcript).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    }

    // A line break inside a query would be a second request line: such a query is refused, its controls shown.
    void controlCharactersRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("CR LF") << "example.zz\r\nsecond.example"
                               << "example.zz\\r\\nsecond.example";
        QTest::newRow("LF") << "a.example\nb"
                            << "a.example\\nb";
        QTest::newRow("ESC") << "exa\x1b[2Jmple.com"
                             << "exa\\x1b[2Jmple.com";
        QTest::newRow("tab, DEL, C1") << "a\tb.c\x7f\u009b"
                                      << "a\\tb.c\\x7f\\x9b";
    }
    void controlCharactersRefused()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        name("whois.iana.org", 0);
        cli->setQuery(typed);
        cli->StartAutoQuery();
        QCOMPARE(done.size(), 1);
        QCOMPARE(done[0].transcript, "Invalid domain or IP address: " + shown + crlf());
        QCOMPARE(cli->Query(), shown);
        cli->setQuery(typed);
        cli->setHost(QStringLiteral("whois.iana.org"));
        cli->StartQuery();
        QCOMPARE(done.size(), 2);
        QTest::qWait(50);
        QCOMPARE(resolver->asked(), QStringList());
        QCOMPARE(net[0].connections, 0);
    }

    void addressReferralThroughResourceLink()
    {
        name("whois.arin.net", 0);
        name("whois.ripe.net", 1);
        net[0].chunks = {"NetRange: 193.0.0.0 - 193.255.255.255\n",
                         "NetType:        Allocated to RIPE NCC\nResourceLink:  whois.ripe.net\n"};
        net[1].chunks = {"inetnum: 193.0.0.0 - 193.0.7.255\n", "netname: RIPE-NCC\ncountry: NL\n"};
        net[1].pauseMs = 30;
        cli->setQuery(QStringLiteral("193.0.6.139"));
        cli->StartAutoQuery();
        QTRY_COMPARE(done.size(), 1);
        QCOMPARE(done[0].code, 0);
        QVERIFY(
            done[0].transcript.contains("ResourceLink:  whois.ripe.net\r\n"
                                        "Secondary Query: 193.0.6.139 to whois.ripe.net\r\n"
                                        "inetnum: 193.0.0.0 - 193.0.7.255\r\nnetname: RIPE-NCC\r\ncountry: NL\r\n"));
    }

    // Short answers are not checked for referrals; LF-only answers get CR LF, mixed ones stay as sent; a zero byte
    // is a blank and the text after it stays.
    void answerShapes_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("text");
        QTest::newRow("one line") << QByteArray("whois: whois.other.example") << "whois: whois.other.example";
        QTest::newRow("two lines") << QByteArray("whois: whois.other.example\nend\n")
                                   << "whois: whois.other.example\r\nend\r\n";
        QTest::newRow("LF only") << QByteArray("a\nb\nc\n") << "a\r\nb\r\nc\r\n";
        QTest::newRow("mixed stays") << QByteArray("a\r\nb\nc") << "a\r\nb\nc";
        QTest::newRow("zero bytes are blanks") << QByteArray("abc\0def\n\0x", 10) << "abc def\r\n x";
        QTest::newRow("empty") << QByteArray() << "";
    }
    void answerShapes()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, text);
        name("whois.nic.fr", 0);
        net[0].chunks = {answer};
        cli->setQuery(QStringLiteral("example.fr"));
        cli->StartAutoQuery();
        QTRY_COMPARE(done.size(), 1);
        QCOMPARE(done[0].code, 0);
        QCOMPARE(done[0].transcript, "Query started: example.fr to whois.nic.fr\r\n" + text);
        QCOMPARE(cli->LastResp(), text);
    }

    // A character split between reads is joined; one cut off by the end of the answer shows as U+FFFD.
    void characterSplit_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QString>("tail");
        QTest::newRow("across reads") << QList<QByteArray>{"owner: M\xC3", "\xBCller GmbH \xE2\x82", "\xAC\n"}
                                      << QString::fromUtf8("owner: Müller GmbH €\r\n");
        QTest::newRow("cut by the end") << QList<QByteArray>{"owner: M\xC3\xBCller\nstreet: M\xC3"}
                                        << QString::fromUtf8("owner: Müller\r\nstreet: M\uFFFD");
    }
    void characterSplit()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QString, tail);
        name("whois.nic.de", 0);
        net[0].chunks = chunks;
        net[0].pauseMs = 60;
        cli->setQuery(QStringLiteral("example.de"));
        cli->setHost(QStringLiteral("whois.nic.de [de Domains]"));
        cli->StartQuery();
        QTRY_COMPARE(done.size(), 1);
        QVERIFY2(done[0].transcript.endsWith(tail), qPrintable(done[0].transcript));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("line");
        QTest::newRow("refused") << "whois.refused.example" << 10061 << "No Whois service available\r\n";
        QTest::newRow("not found") << "whois.nowhere.example" << 11001 << "Whois Error: Host not found\r\n";
    }
    void failures()
    {
        QFETCH(QString, host);
        QFETCH(int, code);
        QFETCH(QString, line);
        resolver->set(QStringLiteral("whois.refused.example"), LoopbackWhoisServers::refusingAddress());
        cli->setQuery(QStringLiteral("example.net"));
        cli->setHost(host);
        cli->StartQuery();
        QTRY_COMPARE(done.size(), 1);
        QCOMPARE(int(done[0].code), code);
        QCOMPARE(done[0].transcript, "Query started: example.net to " + host + crlf() + line);
        QTest::qWait(30);
        QCOMPARE(done.size(), 1);
    }

    // A server name with several addresses: a refused one is passed over for the next.
    void nextAddressAfterARefusal()
    {
        resolver->set(QStringLiteral("whois.nic.ch"),
                      QStringList{LoopbackWhoisServers::refusingAddress(), net[1].address()});
        net[1].chunks = {"Domain name: example.ch\r\n"};
        cli->setQuery(QStringLiteral("example.ch"));
        cli->StartAutoQuery();
        QTRY_COMPARE(done.size(), 1);
        QCOMPARE(done[0].code, 0);
        QCOMPARE(done[0].transcript, "Query started: example.ch to whois.nic.ch\r\nDomain name: example.ch\r\n");
    }

    void heldConnectionRunsUntilAbort()
    {
        name("whois.nic.it", 0);
        net[0].chunks = {"Domain: example.it\n"};
        net[0].end = LoopbackWhoisServer::End::Hold;
        cli->setQuery(QStringLiteral("example.it"));
        cli->StartAutoQuery();
        QTRY_COMPARE(cli->LastResp(), QStringLiteral("Domain: example.it\n"));
        QTest::qWait(200);
        QVERIFY(done.isEmpty());
        QVERIFY(cli->isBusy());
        cli->Abort();
        QCOMPARE(done.size(), 1);
        QCOMPARE(done[0].code, 0);
        QCOMPARE(done[0].transcript, "Query started: example.it to whois.nic.it\r\nDomain: example.it\r\n");
        QVERIFY(!cli->isBusy());
        cli->Abort();
        QCOMPARE(done.size(), 1);
    }

    // Abort stops the whole query: the answer so far is kept, its referral is not followed, and the query completes.
    void abortWithReferralInFirstAnswer()
    {
        name("whois.iana.org", 0);
        name("whois.nic.example", 1);
        net[0].chunks = {"a\nwhois: whois.nic.example\nc\n"};
        net[0].end = LoopbackWhoisServer::End::Hold;
        cli->setQuery(QStringLiteral("name.example"));
        cli->StartAutoQuery();
        QTRY_VERIFY(cli->LastResp().endsWith(QLatin1String("c\n")));
        cli->Abort();
        QCOMPARE(done.size(), 1);
        QCOMPARE(done[0].code, 0);
        QCOMPARE(done[0].transcript,
                 "Query started: name.example to whois.iana.org\r\na\r\nwhois: whois.nic.example\r\nc\r\n");
        QVERIFY(!cli->isBusy());
        QTest::qWait(200);
        QCOMPARE(done.size(), 1);
        QCOMPARE(net[1].connections, 0);
        QVERIFY(resolver->asked().size() == 1);
    }

    // Stopped while the referred server's name is still being looked up, the query completes all the same.
    void abortDuringTheReferralsLookUp()
    {
        name("whois.iana.org", 0);
        name("whois.slow.example", 1);
        resolver->setDelay(QStringLiteral("whois.slow.example"), 2000);
        net[0].chunks = {"a\nwhois: whois.slow.example\nc\n"};
        cli->setQuery(QStringLiteral("name.example"));
        cli->StartAutoQuery();
        QTRY_VERIFY(cli->WhoisResp().contains(QLatin1String("Secondary Query: ")));
        QVERIFY(done.isEmpty());
        cli->Abort();
        QCOMPARE(done.size(), 1);
        QVERIFY(done[0].transcript.endsWith("Secondary Query: name.example to whois.slow.example\r\n"));
        QTest::qWait(2200);
        QCOMPARE(done.size(), 1);
        QCOMPARE(net[1].connections, 0);
    }

    // The limit is 1 MiB: an answer of exactly that size is whole, one byte more is cut.
    void answerLimit_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<bool>("endless");
        QTest::addColumn<bool>("cut");
        const QByteArray mib(int(TWhoisCli::AnswerLimit), 'x');
        QTest::newRow("exactly 1 MiB") << QList<QByteArray>{mib} << false << false;
        QTest::newRow("1 MiB and one byte") << QList<QByteArray>{mib, "y"} << false << true;
        QTest::newRow("endless") << QList<QByteArray>{"start\r\n"} << true << true;
    }
    void answerLimit()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(bool, endless);
        QFETCH(bool, cut);
        name("whois.nic.io", 0);
        net[0].chunks = chunks;
        net[0].end = endless ? LoopbackWhoisServer::End::Stream : LoopbackWhoisServer::End::Close;
        cli->setQuery(QStringLiteral("example.io"));
        cli->StartAutoQuery();
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 20000);
        QCOMPARE(done[0].code, 0);
        QCOMPARE(cli->LastResp().size(), TWhoisCli::AnswerLimit);
        QCOMPARE(done[0].transcript.endsWith("xxx\r\nWhois answer cut at 1 MiB\r\n"), cut);
        QCOMPARE(done[0].transcript.endsWith("xxx"), !cut);
    }

    // A new start first closes what the earlier query left open, so its text cannot run into the new one.
    void newQueryClosesTheOpenOne()
    {
        name("whois.nic.it", 0);
        name("whois.nic.fr", 1);
        net[0].chunks = {"old text\n"};
        net[0].end = LoopbackWhoisServer::End::Hold;
        net[1].chunks = {"new text\n"};
        cli->setQuery(QStringLiteral("example.it"));
        cli->StartAutoQuery();
        QTRY_VERIFY(!cli->LastResp().isEmpty());
        cli->setQuery(QStringLiteral("example.fr"));
        cli->StartQuery(); // Host still the default: whois.ripe.net, unknown here
        QTRY_COMPARE(done.size(), 2);
        cli->setHost(QStringLiteral("whois.nic.fr"));
        cli->StartQuery();
        QTRY_COMPARE(done.size(), 3);
        QVERIFY(done[0].transcript.endsWith("old text\r\n"));
        QCOMPARE(done[1].code, 11001);
        QCOMPARE(done[2].transcript, "Query started: example.fr to whois.nic.fr\r\nnew text\r\n");
    }

    void connectOverrideSkipsTheResolver()
    {
        net[0].chunks = {"over here\n"};
        qputenv("LINKWATCH_WHOIS_CONNECT", "127.0.0.2:" + QByteArray::number(net.port()));
        TWhoisCli redirected(pool);
        qunsetenv("LINKWATCH_WHOIS_CONNECT");
        QList<quint16> codes;
        redirected.setOnQueryDone([&](QObject*, quint16 code) { codes << code; });
        redirected.setQuery(QStringLiteral("example.com"));
        redirected.StartAutoQuery();
        QTRY_COMPARE(codes.size(), 1);
        QCOMPARE(redirected.WhoisResp(), "Query started: example.com to whois.verisign-grs.com\r\nover here\r\n");
        QCOMPARE(resolver->asked(), QStringList());

        for (const QString& bad : QStringList{"127.0.0.2", "localhost:43", "::1:43", "127.0.0.2:0"}) {
            redirected.setConnectOverride(bad);
            redirected.StartAutoQuery();
            QTRY_COMPARE(codes.size(), 2);
            QCOMPARE(codes.takeLast(), 10022);
            QVERIFY(redirected.WhoisResp().endsWith("Whois Error: Invalid argument\r\n"));
        }
        QCOMPARE(resolver->asked(), QStringList());
        QCOMPARE(net[0].connections, 1);
    }
};

QTEST_GUILESS_MAIN(TestWhoisClient)
#include "tst_whoisclient.moc"
