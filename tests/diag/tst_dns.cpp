// The DNS record query against a real authoritative server (knotd) on a loopback port, and its rules for
// server addresses, foreign replies and old servers on a scripted transport.
#include "DnsMessage.h"
#include "DnsServerAddress.h"
#include "LoopbackSockets.h"
#include "TProbeDNS.h"
#include "fakes/FakeDnsTransport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

const QString KnotDaemon = QStringLiteral("/usr/sbin/knotd");

struct Answer
{
    int calls = 0;
    int requestId = -1;
    int status = -1;
    bool authoritative = false;
    QString domain;
    QStringList rows; // "TYPE Field=Value", read through the record members as the window reads them
};

Answer ask(DnsProbe& dns, int code, const QString& name)
{
    Answer a;
    dns.OnResponse = [&a](DnsProbe& s, int id, const QString& domain, int status, const QString&, bool aa) {
        ++a.calls;
        a.requestId = id;
        a.domain = domain;
        a.status = status;
        a.authoritative = aa;
        for (int i = 0; i < s.RecordCount(); ++i)
            for (int j = 0; j < s.RecordFieldCount(i); ++j) {
                s.setRecordFieldIndex(i, j);
                a.rows << s.RecordTypeName(i) + QLatin1Char(' ') + s.RecordFieldName(i) + QLatin1Char('=') +
                              s.RecordFieldValue(i);
            }
    };
    dns.setQueryTypeCode(uint8_t(code));
    dns.Query(name);
    return a;
}

// A port free for UDP and TCP on both loopback addresses, for the server to take.
quint16 freePort()
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
        BindLoopback(probe, AF_INET);
        const quint16 port = BoundPort(probe);
        ::close(probe);
        bool free = true;
        for (int family : {AF_INET, AF_INET6})
            for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
                const int fd = ::socket(family, type, 0);
                free = free && BindLoopback(fd, family, port);
                ::close(fd);
            }
        if (free)
            return port;
    }
    return 0;
}

// knotd with its own configuration in a temporary folder, serving the test zone until destroyed.
class KnotServer
{
public:
    bool start(QString* why)
    {
        port = freePort();
        const QString dir = m_dir.path();
        if (!QFile::copy(QStringLiteral(LINKWATCH_TEST_DATA "/dns/lw.test.zone"),
                         dir + QStringLiteral("/lw.test.zone")))
            return *why = QStringLiteral("cannot copy the zone"), false;
        QFile conf(dir + QStringLiteral("/knot.conf"));
        conf.open(QIODevice::WriteOnly);
        conf.write(QStringLiteral("server:\n    listen: [ 127.0.0.1@%1, ::1@%1 ]\n    rundir: %2\n"
                                  "database:\n    storage: %2\n"
                                  "template:\n  - id: default\n    storage: %2\n"
                                  "zone:\n  - domain: lw.test\n    file: lw.test.zone\n"
                                  "log:\n  - target: stderr\n    any: warning\n")
                       .arg(port)
                       .arg(dir)
                       .toUtf8());
        conf.close();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(KnotDaemon, {QStringLiteral("-c"), conf.fileName()});
        if (!m_process.waitForStarted(5000))
            return *why = QStringLiteral("knotd did not start"), false;
        // Ready once it answers for its zone; bounded to 10 s.
        TProbeDNS dns(MakeLinuxDnsTransport());
        dns.setDNSServer(QStringLiteral("127.0.0.1:%1").arg(port));
        dns.setTimeoutMs(200);
        for (int i = 0; i < 50; ++i) {
            try {
                if (ask(dns, 5, QStringLiteral("lw.test")).status == 0)
                    return true;
            } catch (const EProbeDNS&) {
            }
            if (m_process.state() != QProcess::Running)
                break;
            QThread::msleep(50);
        }
        *why = QStringLiteral("knotd does not answer: ") + QString::fromUtf8(m_process.readAll());
        return false;
    }
    ~KnotServer()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }
    quint16 port = 0;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};

class DnsAgainstKnot : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!QFile::exists(KnotDaemon)) {
            s_skip = QStringLiteral("knotd is not installed (Debian package knot; scripts/setup.sh installs it)");
            return;
        }
        s_knot = new KnotServer;
        if (!s_knot->start(&s_failure)) {
            delete s_knot;
            s_knot = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete s_knot;
        s_knot = nullptr;
    }
    void SetUp() override
    {
        if (!s_skip.isEmpty())
            GTEST_SKIP() << s_skip.toStdString();
        ASSERT_NE(s_knot, nullptr) << s_failure.toStdString();
        dns.setDNSServer(server());
    }
    static QString server() { return QStringLiteral("127.0.0.1:%1").arg(s_knot->port); }

    TProbeDNS dns{MakeLinuxDnsTransport()};
    static inline KnotServer* s_knot = nullptr;
    static inline QString s_skip;
    static inline QString s_failure;
};

struct TypeCase
{
    int code;
    const char* name;
    QStringList rows;
};

QStringList record(const QString& type, const QString& owner, const QStringList& fields)
{
    QStringList rows{type + QStringLiteral(" Name=") + owner, type + QStringLiteral(" TTL=3600")};
    for (const QString& f : fields)
        rows << type + QLatin1Char(' ') + f;
    return rows;
}

TEST_F(DnsAgainstKnot, EveryTypeCodeGivesEveryFieldNamedAndValued)
{
    const QString all = QStringLiteral("all.lw.test.");
    const std::vector<TypeCase> cases = {
        {0, "all.lw.test", record("A", all, {"Address=192.0.2.10"})},
        {1, "all.lw.test", record("AAAA", all, {"Address=2001:db8::10"})},
        {2, "alias.lw.test", record("CNAME", "alias.lw.test.", {"Canonical Name=all.lw.test."})},
        {3, "old.lw.test", record("DNAME", "old.lw.test.", {"Target=target.example."})},
        {4, "lw.test", record("NS", "lw.test.", {"Name Server=ns.lw.test."})},
        {5, "lw.test",
         record("SOA", "lw.test.",
                {"Primary Name Server=ns.lw.test.", "Responsible Mailbox=hostmaster.lw.test.", "Serial=2024010101",
                 "Refresh=7200", "Retry=900", "Expire=1209600", "Minimum TTL=300"})},
        {6, "all.lw.test", record("MX", all, {"Preference=10", "Mail Exchange=mail.lw.test."})},
        {7, "all.lw.test", record("TXT", all, {"Text 1=\"v=spf1 -all\"", "Text 2=\"second string\""})},
        {8, "all.lw.test", record("SRV", all, {"Priority=10", "Weight=60", "Port=5060", "Target=sip.lw.test."})},
        {9, "all.lw.test",
         record("NAPTR", all,
                {"Order=100", "Preference=10", "Flags=\"S\"", "Services=\"SIP+D2U\"", "Regexp=\"\"",
                 "Replacement=_sip._udp.lw.test."})},
        {10, "all.lw.test", record("CAA", all, {"Flags=0", "Tag=issue", "Value=\"ca.example.net\""})},
        {11, "all.lw.test",
         record("HTTPS", all, {"Priority=1", "Target=.", "alpn=h2,h3", "port=8443", "ipv4hint=192.0.2.10"})},
        {12, "all.lw.test", record("SVCB", all, {"Priority=2", "Target=svc.lw.test.", "alpn=dot", "port=853"})},
        {13, "all.lw.test",
         record("TLSA", all,
                {"Certificate Usage=3", "Selector=1", "Matching Type=1",
                 "Certificate Association Data=16058D40FF834E025AD15EC37EE5C0ED9DF770C37BA2491CC5D8FC0DB93696EB"})},
        {14, "all.lw.test",
         record("SSHFP", all,
                {"Algorithm=4", "Fingerprint Type=2",
                 "Fingerprint=CEF2C8D0A0A0C2A8B137AF7ED4A8DF67820431A4AC2D4962EF0D989FB4D0CF9E"})},
        {15, "child.lw.test",
         record("DS", "child.lw.test.",
                {"Key Tag=12345", "Algorithm=13", "Digest Type=2",
                 "Digest=F9C7AF7EBCBF098B9F5F37361D1B168BB2E5B98D930CEEF0F055377A8C94DB61"})},
        {16, "all.lw.test",
         record(
             "DNSKEY", all,
             {"Flags=257", "Protocol=3", "Algorithm=13",
              "Public Key=gzX6VtSHVi3iSPR778cnQzNAUd3/zCwJJ19mVFSZAxdZR0XuF8CPeYzX3OC6gVXc2hT2OYwdFUURZSChMwF8CQ=="})},
        {17, "all.lw.test",
         record("LOC", all,
                {"Latitude=52 22 23.000 N", "Longitude=04 53 32.000 E", "Altitude=-2m", "Size=1m",
                 "Horizontal Precision=10000m", "Vertical Precision=10m"})},
        {18, "all.lw.test", record("HINFO", all, {"CPU=\"x86_64\"", "OS=\"Linux\""})},
        {19, "all.lw.test", record("RP", all, {"Mailbox=hostmaster.lw.test.", "Text Domain=info.lw.test."})},
        {20, "all.lw.test", record("PTR", all, {"Domain Name=host.lw.test."})},
        // A chain: the alias and then the record it leads to.
        {0, "alias.lw.test",
         record("CNAME", "alias.lw.test.", {"Canonical Name=all.lw.test."}) + record("A", all, {"Address=192.0.2.10"})},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " code " + std::to_string(c.code));
        const Answer a = ask(dns, c.code, QString::fromLatin1(c.name));
        EXPECT_EQ(a.calls, 1);
        EXPECT_EQ(a.status, 0);
        EXPECT_TRUE(a.authoritative);
        EXPECT_EQ(a.domain, QString::fromLatin1(c.name));
        EXPECT_EQ(a.rows, c.rows);
    }
}

TEST_F(DnsAgainstKnot, ErrorStatusesAndEmptyAnswersAreAnswersNotFailures)
{
    struct Case
    {
        const char* name;
        int code;
        int status;
    };
    // NXDOMAIN 3; REFUSED 5 for a zone the server does not hold; no data of the type: status 0, no records.
    for (const Case& c : {Case{"missing.lw.test", 0, 3}, Case{"other.example", 0, 5}, Case{"all.lw.test", 2, 0}}) {
        SCOPED_TRACE(c.name);
        const Answer a = ask(dns, c.code, QString::fromLatin1(c.name));
        EXPECT_EQ(a.calls, 1);
        EXPECT_EQ(a.status, c.status);
        EXPECT_TRUE(a.rows.isEmpty());
        EXPECT_GE(a.requestId, 0);
        EXPECT_LE(a.requestId, 65535);
    }
}

// Counts what goes over TCP on the way to the real sockets.
class CountingTransport : public DnsTransport
{
public:
    explicit CountingTransport(int& tcp) : m_tcp(tcp) {}
    DnsExchangeResult exchangeUdp(const DnsServerAddress& s, const QByteArray& q,
                                  const std::function<bool(const QByteArray&)>& accept, QDeadlineTimer d) override
    {
        return m_inner->exchangeUdp(s, q, accept, d);
    }
    DnsExchangeResult exchangeTcp(const DnsServerAddress& s, const QByteArray& q, QDeadlineTimer d) override
    {
        ++m_tcp;
        return m_inner->exchangeTcp(s, q, d);
    }

private:
    std::unique_ptr<DnsTransport> m_inner = MakeLinuxDnsTransport();
    int& m_tcp;
};

TEST_F(DnsAgainstKnot, TruncatedAnswerIsAskedAgainOverTcpAndIPv6ServerWithPortWorks)
{
    int tcp = 0;
    TProbeDNS counted(std::make_unique<CountingTransport>(tcp));
    counted.setDNSServer(server());
    // Eight strings of 200 bytes do not fit the 1232 bytes of EDNS0 over UDP.
    const Answer big = ask(counted, 7, QStringLiteral("big.lw.test"));
    EXPECT_EQ(tcp, 1);
    ASSERT_EQ(big.rows.size(), 2 + 8);
    EXPECT_EQ(big.rows.last(), QStringLiteral("TXT Text 8=\"") + QString(200, QLatin1Char('h')) + QLatin1Char('"'));

    dns.setDNSServer(QStringLiteral("[::1]:%1").arg(s_knot->port));
    EXPECT_EQ(ask(dns, 0, QStringLiteral("all.lw.test")).rows.last(), QStringLiteral("A Address=192.0.2.10"));
}

TEST(DnsTransport, SilentServerTimesOutWhileTheThreadKeepsWorkingAndRefusedPortFailsAtOnce)
{
    // A bound socket that never reads: datagrams vanish, no ICMP comes back.
    const int silent = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_TRUE(BindLoopback(silent, AF_INET));
    int idleCalls = 0;
    TProbeDNS dns(MakeLinuxDnsTransport([&idleCalls] { ++idleCalls; }));
    dns.setDNSServer(QStringLiteral("127.0.0.1:%1").arg(BoundPort(silent)));
    dns.setTimeoutMs(400);
    QElapsedTimer clock;
    clock.start();
    try {
        ask(dns, 0, QStringLiteral("all.lw.test"));
        ADD_FAILURE() << "no EProbeDNS from a silent server";
    } catch (const EProbeDNS& e) {
        EXPECT_EQ(e.code(), ETIMEDOUT);
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("110: No answer from 127.0.0.1:"))) << e.what();
    }
    EXPECT_GE(clock.elapsed(), 390);
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_GE(idleCalls, 5) << "the waiting thread must get to its events every few tens of milliseconds";
    ::close(silent);

    // A closed port answers with ICMP port unreachable: told at once, not after the time-out.
    const int gone = ::socket(AF_INET6, SOCK_DGRAM, 0);
    ASSERT_TRUE(BindLoopback(gone, AF_INET6));
    const quint16 port = BoundPort(gone);
    ::close(gone);
    dns.setDNSServer(QStringLiteral("[::1]:%1").arg(port));
    dns.setTimeoutMs(5000);
    clock.restart();
    try {
        ask(dns, 0, QStringLiteral("all.lw.test"));
        ADD_FAILURE() << "no EProbeDNS from a closed port";
    } catch (const EProbeDNS& e) {
        EXPECT_EQ(e.code(), ECONNREFUSED);
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("111: Connection refused"))) << e.what();
    }
    EXPECT_LT(clock.elapsed(), 4000) << "told well before the 5 s time-out";
}

TEST(DnsServerAddress, AddressWithOptionalPort)
{
    struct Case
    {
        const char* text;
        bool ok;
        const char* address;
        quint16 port;
    };
    const Case cases[] = {
        {"8.8.8.8", true, "8.8.8.8", 53},
        {"127.0.0.1:5353", true, "127.0.0.1", 5353},
        {"[::1]:5353", true, "::1", 5353},
        {"[::1]", true, "::1", 53},
        {"2001:db8::1", true, "2001:db8::1", 53},
        {" 127.0.0.1:53 ", true, "127.0.0.1", 53},
        {"127.0.0.1:", false, "", 0},
        {"127.0.0.1:70000", false, "", 0},
        {"127.0.0.1:0", false, "", 0},
        {"[127.0.0.1]:53", false, "", 0},
        {"[::1]5353", false, "", 0},
        {"dns.example", false, "", 0},
        {"", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DnsServerAddress server;
        QString error;
        EXPECT_EQ(ParseDnsServerAddress(QString::fromLatin1(c.text), server, &error), c.ok);
        if (c.ok) {
            EXPECT_EQ(server.address, QHostAddress(QString::fromLatin1(c.address)));
            EXPECT_EQ(server.port, c.port);
        } else {
            EXPECT_FALSE(error.isEmpty());
        }
    }
}

TEST(DnsServerAddress, EnvironmentReplacesOnlyThePublicServer)
{
    qputenv("LINKWATCH_DNS_SERVER", "[::1]:5353");
    EXPECT_EQ(DnsServerToAsk(QStringLiteral("8.8.8.8")), QStringLiteral("[::1]:5353"));
    EXPECT_EQ(DnsServerToAsk(QStringLiteral("127.0.0.2")), QStringLiteral("127.0.0.2"));
    qunsetenv("LINKWATCH_DNS_SERVER");
    EXPECT_EQ(DnsServerToAsk(QStringLiteral("8.8.8.8")), QStringLiteral("8.8.8.8"));
}

// A reply made from a query: the response bit, a code, and the records section counts given.
QByteArray replyTo(const QByteArray& query, int rcode, bool keepOpt)
{
    QByteArray reply = query;
    reply[2] = char(uchar(reply[2]) | 0x80);
    reply[3] = char(rcode);
    if (!keepOpt) {
        reply[10] = reply[11] = 0;
        qsizetype at = 12;
        while (reply[at] != 0)
            at += 1 + uchar(reply[at]);
        reply.truncate(at + 1 + 4);
    }
    return reply;
}

TEST(DnsScripted, OldServerRejectingEdnsIsAskedWithoutItAndForeignRepliesAreIgnored)
{
    auto transport = std::make_unique<FakeDnsTransport>();
    FakeDnsTransport& fake = *transport;
    fake.push([](const QByteArray& q) { return DnsExchangeResult{DnsExchangeStatus::Answered, replyTo(q, 1, false)}; });
    fake.push([](const QByteArray& q) { return DnsExchangeResult{DnsExchangeStatus::Answered, replyTo(q, 3, false)}; });
    TProbeDNS dns(std::move(transport));
    dns.setDNSServer(QStringLiteral("127.0.0.1:53"));
    const Answer a = ask(dns, 0, QStringLiteral("old.example"));
    EXPECT_EQ(a.status, 3);
    ASSERT_EQ(fake.sent.size(), 2u);
    EXPECT_EQ(fake.sent[0].query.at(11), 1) << "the first query carries the OPT record";
    EXPECT_EQ(fake.sent[1].query.at(11), 0) << "the second leaves it out";

    // Another id, another question or no response bit: not the answer to this query.
    QByteArray query;
    ASSERT_TRUE(BuildDnsQuery(QStringLiteral("a.example"), 1, 0x1234, true, query, nullptr));
    QByteArray otherId = replyTo(query, 0, true);
    otherId[1] = 0x35;
    QByteArray otherType = replyTo(query, 0, true);
    otherType[query.size() - 11 - 4 + 1] = 28; // question type A becomes AAAA (before the 11-byte OPT record)
    QByteArray upperCase = replyTo(query, 0, true);
    upperCase[13] = 'A';
    EXPECT_TRUE(IsDnsReplyTo(replyTo(query, 0, true), query));
    EXPECT_TRUE(IsDnsReplyTo(upperCase, query));
    EXPECT_FALSE(IsDnsReplyTo(otherId, query));
    EXPECT_FALSE(IsDnsReplyTo(otherType, query));
    EXPECT_FALSE(IsDnsReplyTo(query, query));
    EXPECT_FALSE(IsDnsReplyTo(query.left(11), query));

    // Without a question section only an error reply can be told to belong to the query.
    struct NoQuestion
    {
        int rcode;
        bool accepted;
    };
    for (const NoQuestion c : {NoQuestion{0, false}, NoQuestion{2, true}, NoQuestion{3, true}}) {
        QByteArray bare = replyTo(query, c.rcode, true).left(12);
        bare[4] = bare[5] = 0;
        EXPECT_EQ(IsDnsReplyTo(bare, query), c.accepted) << "rcode " << c.rcode;
        bare[7] = 1; // an answer record said to follow changes nothing
        EXPECT_EQ(IsDnsReplyTo(bare, query), c.accepted) << "rcode " << c.rcode << " with a record";
    }
}

TEST(DnsMessage, TypeWithoutFieldNamesShowsItsDataInTheGenericForm)
{
    QByteArray query;
    ASSERT_TRUE(BuildDnsQuery(QStringLiteral("x.example"), 65280, 7, false, query, nullptr));
    QByteArray reply = replyTo(query, 0, false);
    reply[7] = 1; // one answer: name by pointer to the question, TYPE65280 IN, TTL 60, three bytes of data
    reply += QByteArray::fromHex("c00c ff00 0001 0000003c 0003 0a0b0c");
    DnsReply parsed;
    ASSERT_TRUE(ParseDnsReply(reply, parsed, nullptr));
    ASSERT_EQ(parsed.records.size(), 1u);
    EXPECT_EQ(parsed.records[0].typeName, QStringLiteral("TYPE65280"));
    ASSERT_EQ(parsed.records[0].fields.size(), 3u);
    EXPECT_EQ(parsed.records[0].fields[2].name, QStringLiteral("Data"));
    EXPECT_EQ(parsed.records[0].fields[2].value, QStringLiteral("\\# 3 0A0B0C"));

    QString error;
    EXPECT_FALSE(ParseDnsReply(reply.left(reply.size() - 2), parsed, &error));
    EXPECT_FALSE(error.isEmpty());
}

struct CliRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

CliRun runCli(const QStringList& arguments, const QString& environmentServer = QString())
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LINKWATCH_DNS_SERVER"));
    if (!environmentServer.isEmpty())
        env.insert(QStringLiteral("LINKWATCH_DNS_SERVER"), environmentServer);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(LINKWATCH_EXE), arguments);
    p.waitForFinished(30000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

TEST_F(DnsAgainstKnot, CommandLinePrintsTheTableRowsAndFailsOnErrors)
{
    // The server from the option, then from the environment.
    for (const CliRun& run :
         {runCli({QStringLiteral("--dns"), QStringLiteral("all.lw.test"), QStringLiteral("--server"), server()}),
          runCli({QStringLiteral("--dns=all.lw.test")}, server())}) {
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_GE(lines.size(), 3);
        EXPECT_TRUE(lines[0].contains(QRegularExpression(QStringLiteral("^\\d+\tA\tName\tall\\.lw\\.test\\.$"))))
            << lines[0].toStdString();
        EXPECT_EQ(lines[1], QStringLiteral("\t\tTTL\t3600"));
        EXPECT_EQ(lines[2], QStringLiteral("\t\tAddress\t192.0.2.10"));
        EXPECT_TRUE(lines.contains(QStringLiteral("\t\tRegexp\t\"\""))) << "empty-looking values keep their column";
        EXPECT_TRUE(lines.contains(QStringLiteral("\t\tDomain Name\thost.lw.test.")));
    }

    const CliRun missing =
        runCli({QStringLiteral("--dns"), QStringLiteral("missing.lw.test"), QStringLiteral("--server"), server()});
    EXPECT_EQ(missing.exitCode, 0);
    const QStringList lines = missing.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 21);
    for (const QString& line : lines)
        EXPECT_TRUE(line.contains(QRegularExpression(QStringLiteral("^\\d+\t-\tN/A\tN/A$")))) << line.toStdString();

    const int gone = ::socket(AF_INET, SOCK_DGRAM, 0);
    BindLoopback(gone, AF_INET);
    const quint16 port = BoundPort(gone);
    ::close(gone);
    const CliRun refused = runCli({QStringLiteral("--dns"), QStringLiteral("all.lw.test"), QStringLiteral("--server"),
                                   QStringLiteral("127.0.0.1:%1").arg(port)});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.out.isEmpty());
    EXPECT_TRUE(refused.err.startsWith(QStringLiteral("linkwatch: 111: Connection refused")))
        << refused.err.toStdString();

    const CliRun misuse = runCli({QStringLiteral("--dns"), QStringLiteral("all.lw.test"), QStringLiteral("--server"),
                                  QStringLiteral("dns.example")});
    EXPECT_EQ(misuse.exitCode, 2);
    EXPECT_TRUE(misuse.err.contains(QStringLiteral("invalid DNS server"))) << misuse.err.toStdString();
}

} // namespace
