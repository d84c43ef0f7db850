#include "TWhoisCli.h"

#include "CommonFunctions.h"
#include "DnsLookupAgent.h"
#include "WhoisErrors.h"
#include "WhoisServers.h"
#include "WhoisSocket.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>

namespace {

const QString CrLf = QStringLiteral("\r\n");

// Lines split at CR LF, LF or CR; a final line break does not make an empty last line.
QStringList splitLines(const QString& text)
{
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = text.split(breaks);
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

// A decoder that can be told its input has ended, so a character cut off there shows as U+FFFD instead of vanishing.
class FlushingDecoder : public QStringDecoder
{
public:
    using QStringDecoder::QStringDecoder;
    QString flush()
    {
        const bool pending = state.remainingChars != 0;
        resetState();
        return pending ? QString(QChar::ReplacementCharacter) : QString();
    }
};

// A query's control characters written out ("\r", "\x1b"), so the message refusing it shows them and
// carries none into the transcript.
QString visibleControls(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u == '\r')
            out += QLatin1String("\\r");
        else if (u == '\n')
            out += QLatin1String("\\n");
        else if (u == '\t')
            out += QLatin1String("\\t");
        else if (u < 0x20 || (u >= 0x7f && u <= 0x9f))
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

bool hasControls(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f))
            return true;
    return false;
}

} // namespace

struct TWhoisCli::Connection
{
    enum class Phase { Idle, Resolving, Connecting, Connected };
    DnsLookupAgent* agent = nullptr;
    WhoisSocket* socket = nullptr;
    FlushingDecoder decoder{QStringDecoder::System};
    QStringList addresses;
    qsizetype next = 0;
    qint64 received = 0;
    quint16 port = 0;
    quint64 generation = 0; // tells a queued start of an earlier attempt from the current one
    Phase phase = Phase::Idle;
    bool cut = false;
};

TWhoisCli::TWhoisCli(std::shared_ptr<TAsyncDnsLookup> pool, QObject* parent)
    : QObject(parent), m_pool(std::move(pool)), m_host(WhoisDefaultHost), m_servers(DefaultWhoisServers()),
      m_port(WhoisPort)
{
    setConnectOverride(qEnvironmentVariable("LINKWATCH_WHOIS_CONNECT"));
    FWSocket1 = std::make_unique<Connection>();
    FWSocket2 = std::make_unique<Connection>();
    for (Connection* c : {FWSocket1.get(), FWSocket2.get()}) {
        c->agent = new DnsLookupAgent(m_pool, this);
        c->agent->setOnDone([this, c](int error, const QStringList& answers) { resolved(*c, error, answers); });
        c->socket = new WhoisSocket(this);
        c->socket->setOnConnected([this, c](int error) { connected(*c, error); });
        c->socket->setOnReadable([this, c] { readable(*c); });
        c->socket->setOnSendFailed([this, c](int error) { ended(*c, WhoisErrorFromErrno(error)); });
    }
}

TWhoisCli::~TWhoisCli()
{
    m_destroying = true;
    for (Connection* c : {FWSocket1.get(), FWSocket2.get()}) {
        c->agent->cancel();
        c->socket->close();
    }
}

void TWhoisCli::setWhoisServers(const QStringList& servers)
{
    m_servers = servers;
}

void TWhoisCli::setConnectOverride(const QString& addressAndPort)
{
    m_override = addressAndPort.trimmed();
}

namespace {

// "address:port" or "[v6 address]:port"; false when it is neither.
bool parseOverride(const QString& text, QString* address, quint16* port)
{
    QString a, p;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0 || text.mid(close + 1, 1) != QLatin1String(":"))
            return false;
        a = text.mid(1, close - 1);
        p = text.mid(close + 2);
    } else {
        const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
        if (colon <= 0)
            return false;
        a = text.left(colon);
        p = text.mid(colon + 1);
        if (a.contains(QLatin1Char(':'))) // an IPv6 address needs its brackets
            return false;
    }
    bool ok = false;
    const uint n = p.toUInt(&ok);
    if (!ok || n == 0 || n > 65535 || !WhoisSocket::isNumericAddress(a))
        return false;
    *address = a;
    *port = quint16(n);
    return true;
}

} // namespace

QString TWhoisCli::NormaliseQuery(const QString& query)
{
    QString t = trimControls(query);
    if (t.toLower().startsWith(QLatin1String("http://")))
        t = t.mid(7, 99);
    if (t.toLower().startsWith(QLatin1String("https://")))
        t = t.mid(8, 99);
    if (t.endsWith(QLatin1Char('/')))
        t.chop(1);
    return t;
}

QString TWhoisCli::AutoServer(const QString& query, const QStringList& servers)
{
    if (WhoisSocket::isNumericAddress(query))
        return WhoisAddressServer;
    // The last label and the last two labels, letter case kept; a leading dot is never used.
    QString key1, key2;
    for (qsizetype i = query.size() - 1; i >= 1; --i) {
        if (query.at(i) != QLatin1Char('.'))
            continue;
        if (key1.isEmpty()) {
            key1 = query.mid(i + 1, 99) + QLatin1Char(' ');
        } else {
            key2 = query.mid(i + 1, 99) + QLatin1Char(' ');
            break;
        }
    }
    const QString* found = nullptr;
    for (const QString& row : servers) {
        if (!key2.isEmpty() && row.startsWith(key2)) {
            found = &row;
            break;
        }
        if (!key1.isEmpty() && row.startsWith(key1))
            found = &row;
    }
    if (!found)
        return WhoisRootServer;
    return found->mid(found->indexOf(QLatin1Char(' ')) + 1, 99);
}

QString TWhoisCli::FindReferral(const QString& answer, const QString& firstServer)
{
    const QStringList lines = splitLines(answer);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).toLower();
        if (line.contains(QLatin1String("whois server:")) || line.contains(QLatin1String("whois:"))) {
            const QString candidate = trimControls(line.mid(line.indexOf(QLatin1Char(':')) + 1, 99));
            if (!candidate.isEmpty() && candidate != firstServer)
                return candidate;
        }
        if (!line.contains(QLatin1String("nettype:")))
            continue;
        const qsizetype allocated = line.indexOf(QLatin1String("allocated to"));
        const bool moved = allocated >= 2 || (allocated < 0 && line.indexOf(QLatin1String("transferred to ")) >= 2);
        if (!moved)
            continue;
        for (qsizetype j = i; j < lines.size(); ++j) {
            const QString l = lines.at(j).toLower();
            if (!l.contains(QLatin1String("whois.")) || l.contains(QLatin1String("http://")) ||
                !(l.contains(QLatin1String("resourcelink:")) || l.contains(QLatin1String("referralserver:"))))
                continue;
            const QString candidate = trimControls(l.mid(l.indexOf(QLatin1String("whois.")), 99));
            if (!candidate.isEmpty() && candidate != firstServer)
                return candidate;
        }
    }
    return {};
}

bool TWhoisCli::isBusy() const
{
    return FWSocket1->phase != Connection::Phase::Idle || FWSocket2->phase != Connection::Phase::Idle;
}

bool TWhoisCli::prepareStart(bool autoMode)
{
    // Whatever is still open belongs to the earlier query: its text must not run into this one.
    if (isBusy())
        Abort();
    m_whoisResp.clear();
    m_lastResp.clear();
    FQueryDoneFlag = false;
    FAutoQueryFlag = autoMode;
    FSecondaryAllowed = autoMode;
    m_query = NormaliseQuery(m_query);
    // A line break inside would reach the server as a second request line; no name or address holds one.
    const bool controls = hasControls(m_query);
    if (controls)
        m_query = visibleControls(m_query);
    if (controls || m_query.isEmpty() || (!m_query.contains(QLatin1Char('.')) && !m_query.contains(QLatin1Char(':')))) {
        appendText(QStringLiteral("Invalid domain or IP address: ") + m_query + CrLf);
        complete(0);
        return false;
    }
    return true;
}

void TWhoisCli::StartQuery()
{
    if (!prepareStart(false))
        return;
    QString server = m_host;
    const qsizetype label = server.indexOf(QLatin1String(" ["));
    if (label >= 1)
        server = server.left(label);
    server = trimControls(server);
    if (server.isEmpty()) {
        appendText(QStringLiteral("Failed to find Whois server: ") + server + CrLf);
        complete(0);
        return;
    }
    m_firstServer = server;
    appendText(QStringLiteral("Query started: ") + m_query + QStringLiteral(" to ") + server + CrLf);
    startConnection(*FWSocket1, server);
}

void TWhoisCli::StartAutoQuery()
{
    if (!prepareStart(true))
        return;
    m_firstServer = AutoServer(m_query, m_servers);
    appendText(QStringLiteral("Query started: ") + m_query + QStringLiteral(" to ") + m_firstServer + CrLf);
    startConnection(*FWSocket1, m_firstServer);
}

void TWhoisCli::startConnection(Connection& c, const QString& server)
{
    c.addresses.clear();
    c.next = 0;
    c.received = 0;
    c.cut = false;
    c.port = m_port;
    c.decoder.resetState();
    c.phase = Connection::Phase::Resolving;
    const quint64 generation = ++c.generation;
    if (m_override.isEmpty()) {
        QString error;
        if (c.agent->forwardLookup(trimControls(server), &error))
            return;
    }
    // No look-up to wait for: go on from the event loop all the same, so a start never completes inside itself.
    QMetaObject::invokeMethod(
        this,
        [this, &c, generation] {
            if (c.phase != Connection::Phase::Resolving || c.generation != generation)
                return;
            QString address;
            quint16 port = 0;
            if (m_override.isEmpty())
                connectFailed(c, 11003); // the resolver pool is shutting down
            else if (!parseOverride(m_override, &address, &port))
                connectFailed(c, WhoisErrorFromErrno(EINVAL));
            else {
                c.addresses = {address};
                c.port = port;
                connectNext(c, 0);
            }
        },
        Qt::QueuedConnection);
}

void TWhoisCli::resolved(Connection& c, int error, const QStringList& answers)
{
    if (c.phase != Connection::Phase::Resolving)
        return;
    if (error != 0) {
        connectFailed(c, WhoisErrorFromResolver(error));
        return;
    }
    if (answers.isEmpty()) {
        connectFailed(c, 11004);
        return;
    }
    c.addresses = answers;
    connectNext(c, 0);
}

void TWhoisCli::connectNext(Connection& c, int lastError)
{
    // The server's addresses in the resolver's order: the next one after a failed attempt.
    while (c.next < c.addresses.size()) {
        const int rc = c.socket->connectTo(c.addresses.at(c.next++), c.port);
        if (rc == 0) {
            c.phase = Connection::Phase::Connecting;
            return;
        }
        lastError = rc;
    }
    connectFailed(c, WhoisErrorFromErrno(lastError != 0 ? lastError : EHOSTUNREACH));
}

void TWhoisCli::connected(Connection& c, int error)
{
    if (c.phase != Connection::Phase::Connecting)
        return;
    if (error != 0) {
        c.socket->close();
        connectNext(c, error);
        return;
    }
    c.phase = Connection::Phase::Connected;
    c.socket->send((m_query + CrLf).toLocal8Bit());
}

void TWhoisCli::readable(Connection& c)
{
    if (c.phase != Connection::Phase::Connected)
        return;
    char buffer[10000];
    for (;;) {
        int error = 0;
        // One byte beyond the limit tells a cut answer from one of exactly the limit's size.
        const qint64 room = std::min<qint64>(sizeof buffer, AnswerLimit + 1 - c.received);
        const qint64 n = c.socket->read(buffer, room, &error);
        if (n == -1)
            return;
        if (n < -1) {
            ended(c, WhoisErrorFromErrno(error));
            return;
        }
        if (n == 0) {
            ended(c, 0);
            return;
        }
        c.received += n;
        const qint64 kept = c.received > AnswerLimit ? n - (c.received - AnswerLimit) : n;
        // A zero byte is a blank like other control characters, and the text after it stays; the decoder keeps
        // a character split between two reads.
        std::replace(buffer, buffer + kept, '\0', ' ');
        const QString text = c.decoder(QByteArrayView(buffer, kept));
        m_lastResp += text;
        if (!text.isEmpty() && m_onText)
            m_onText(text);
        if (c.received > AnswerLimit) {
            c.cut = true;
            ended(c, 0);
            return;
        }
    }
}

void TWhoisCli::connectFailed(Connection& c, quint16 code)
{
    c.socket->close();
    c.phase = Connection::Phase::Idle;
    complete(code);
}

void TWhoisCli::ended(Connection& c, quint16 code)
{
    if (c.phase == Connection::Phase::Idle)
        return;
    c.socket->close();
    c.phase = Connection::Phase::Idle;
    const QString rest = c.decoder.flush();
    m_lastResp += rest;
    if (!rest.isEmpty() && m_onText)
        m_onText(rest);
    if (!m_lastResp.contains(CrLf))
        m_lastResp.replace(QLatin1Char('\n'), CrLf);
    m_whoisResp += m_lastResp;
    if (c.cut) {
        const QString lineEnd = m_whoisResp.endsWith(QLatin1Char('\n')) ? QString() : CrLf;
        appendText(lineEnd + QStringLiteral("Whois answer cut at 1 MiB") + CrLf);
    }
    if (FAutoQueryFlag && code == 0)
        referralCheck();
    else
        complete(code);
}

void TWhoisCli::referralCheck()
{
    if (!FSecondaryAllowed || splitLines(m_lastResp).size() <= 2) {
        complete(0);
        return;
    }
    FSecondaryAllowed = false;
    const QString candidate = FindReferral(m_lastResp, m_firstServer);
    if (candidate.isEmpty()) {
        complete(0);
        return;
    }
    m_lastResp.clear();
    startConnection(*FWSocket2, candidate);
    appendText(QStringLiteral("Secondary Query: ") + m_query + QStringLiteral(" to ") + candidate + CrLf);
}

void TWhoisCli::complete(quint16 code)
{
    if (FQueryDoneFlag)
        return;
    if (code == 10061)
        appendText(QStringLiteral("No Whois service available") + CrLf);
    else if (code == 10060)
        appendText(QStringLiteral("Whois Host unreachable") + CrLf);
    else if (code != 0)
        appendText(QStringLiteral("Whois Error: ") + WhoisErrorText(code) + CrLf);
    FQueryDoneFlag = true;
    if (m_destroying || !m_onQueryDone)
        return;
    const TQueryDoneEvent handler = m_onQueryDone; // the handler may replace itself or start the next query
    handler(this, code);
}

void TWhoisCli::appendText(const QString& text)
{
    m_whoisResp += text;
    if (m_onText && !m_destroying)
        m_onText(text);
}

void TWhoisCli::Abort()
{
    // Abort stops the whole query: the end of the first answer starts no referral, and a query stopped
    // anywhere before its end completes with what arrived.
    const bool running = isBusy() && !FQueryDoneFlag;
    FSecondaryAllowed = false;
    for (Connection* c : {FWSocket1.get(), FWSocket2.get()}) {
        switch (c->phase) {
        case Connection::Phase::Idle:
            break;
        case Connection::Phase::Resolving:
            // Not yet past the name look-up: stopped without a report.
            c->agent->cancel();
            ++c->generation;
            c->phase = Connection::Phase::Idle;
            break;
        case Connection::Phase::Connecting:
        case Connection::Phase::Connected:
            ended(*c, 0);
            break;
        }
    }
    if (running)
        complete(0);
}
