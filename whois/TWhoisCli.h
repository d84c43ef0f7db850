#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class DnsLookupAgent;
class TAsyncDnsLookup;
class WhoisSocket;

/**
 * @brief Whois protocol client: one query line to port 43, the answer read until the server closes. Either
 * asks the server in Host (StartQuery) or chooses one from the server table and follows one referral
 * (StartAutoQuery). Answers and progress lines make one transcript, WhoisResp; the end is reported once
 * through OnQueryDone. Runs on the owning thread's event loop; server names are resolved on the resolver
 * worker pool handed in.
 */
class TWhoisCli : public QObject
{
    Q_OBJECT
public:
    /** @brief End of a query: the client and the error code (0, or the socket error numbering). */
    using TQueryDoneEvent = std::function<void(QObject* sender, quint16 errCode)>;

    /** @brief A client resolving server names on @p pool; reads LINKWATCH_WHOIS_CONNECT. */
    explicit TWhoisCli(std::shared_ptr<TAsyncDnsLookup> pool, QObject* parent = nullptr);
    /** @brief Closes what is open without reporting. */
    ~TWhoisCli() override;

    QString Query() const { return m_query; }
    void setQuery(const QString& query) { m_query = query; }
    QString Host() const { return m_host; }
    void setHost(const QString& host) { m_host = host; }
    /** @brief Transcript of the current query. */
    QString WhoisResp() const { return m_whoisResp; }
    /** @brief Text received on the current connection. */
    QString LastResp() const { return m_lastResp; }
    QStringList WhoisServers() const { return m_servers; }
    void setWhoisServers(const QStringList& servers);
    void setOnQueryDone(TQueryDoneEvent handler) { m_onQueryDone = std::move(handler); }
    /**
     * @brief Receives the transcript's text as it arrives: progress lines and each piece of a server's answer.
     * Joined, the pieces are WhoisResp up to its line ends (an answer without any CR LF gets them in WhoisResp).
     */
    void setOnText(std::function<void(const QString& text)> handler) { m_onText = std::move(handler); }

    /** @brief Port for servers reached by name (default 43). */
    void setPort(quint16 port) { m_port = port; }
    quint16 port() const { return m_port; }
    /**
     * @brief Sends every connection to "address:port" ("[v6]:port" for IPv6) without resolving names; empty
     * switches it off. An unusable text makes every query fail with "Invalid argument", never falls back.
     */
    void setConnectOverride(const QString& addressAndPort);
    QString connectOverride() const { return m_override; }

    /** @brief Asks Host about Query. */
    void StartQuery();
    /** @brief Asks the server chosen from the table about Query and follows one referral. */
    void StartAutoQuery();
    /**
     * @brief Stops the query: cancels name look-ups and closes both connections; an open connection ends as if
     * closed, no referral is followed, and a query not yet complete completes with what arrived.
     */
    void Abort();

    /** @brief Whether a connection is resolving, connecting or connected. */
    bool isBusy() const;

    /**
     * @brief The query as a query start leaves it: blanks, scheme and one final "/" removed. A query that still
     * holds a control character (a line break above all) is then refused as invalid.
     */
    static QString NormaliseQuery(const QString& query);
    /** @brief The server the automatic mode asks first about a normalised query. */
    static QString AutoServer(const QString& query, const QStringList& servers);
    /** @brief The referral named in an answer (empty for none); @p firstServer is never returned. */
    static QString FindReferral(const QString& answer, const QString& firstServer);

    /** @brief Bytes read from one connection; one byte more cuts it there. */
    static constexpr qint64 AnswerLimit = 1024 * 1024;

private:
    struct Connection;
    void startConnection(Connection& c, const QString& server);
    void resolved(Connection& c, int error, const QStringList& answers);
    void connectNext(Connection& c, int lastError);
    void connected(Connection& c, int error);
    void readable(Connection& c);
    void connectFailed(Connection& c, quint16 code);
    void ended(Connection& c, quint16 code);
    void referralCheck();
    void complete(quint16 code);
    void appendText(const QString& text);
    bool prepareStart(bool autoMode);

    std::shared_ptr<TAsyncDnsLookup> m_pool;
    std::unique_ptr<Connection> FWSocket1;
    std::unique_ptr<Connection> FWSocket2;
    QString m_query;
    QString m_host;
    QString m_whoisResp;
    QString m_lastResp;
    QString m_firstServer;
    QStringList m_servers;
    QString m_override;
    TQueryDoneEvent m_onQueryDone;
    std::function<void(const QString&)> m_onText;
    quint16 m_port;
    bool FAutoQueryFlag = false;
    bool FSecondaryAllowed = false;
    bool FQueryDoneFlag = false;
    bool m_destroying = false;
};
