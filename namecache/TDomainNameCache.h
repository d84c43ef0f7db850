#pragma once

#include "Clock.h"
#include "SocketFamily.h"

#include <QObject>
#include <QQueue>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class DnsLookupAgent;
class QTimer;
class TAsyncDnsLookup;

enum class TDNState { StateNone, StateWaiting, StateOK, StateFailed };
enum class TDNReqType { ReqTypeDnsForw, ReqTypeDnsBack, ReqTypeNetBios };
enum class TDNMethod { MethodWinsock, MethodUdp, MethodTcp, MethodHttps };
enum class TDBLANlookup { LanLookDef, LanLookWSock, LanLookNetBios };
enum class TDnsSrvStrat { SrvStratOne, SrvStratList, SrvStratPub };

/** @brief Answer callback: (the cache, the item number). Always called on the owning thread. */
using TDNUpdateEvent = std::function<void(QObject* sender, int itemNr)>;
/** @brief Receives the cache's diagnostic text lines. */
using TDNLogEvent = std::function<void(QObject* sender, const QString& line)>;

/** @brief One cache entry, one per distinct request text. */
struct TDNItem
{
    QString Request;            ///< the key: address text (reverse) or host name (forward), as requested
    qint32 ReqTag = 0;          ///< caller's tag of the latest request
    TDNUpdateEvent ReqUpdEvent; ///< callback of the latest request
    TSocketFamily ReqFamily = TSocketFamily::sfAny;
    QStringList Responses4; ///< IPv4 answers of a forward look-up
    QStringList Responses6; ///< IPv6 answers of a forward look-up, all names of a reverse look-up
    QStringList RespGeo4;
    QStringList RespGeo6;
    qint32 TotResp4 = 0;
    qint32 TotResp6 = 0;
    qint64 TimeStamp = 0; ///< clock milliseconds at which the latest look-up started; 0 for never
    qint32 TTL = 0;       ///< life in seconds from TimeStamp; 0 or less never expires
    TDNReqType DNReqType = TDNReqType::ReqTypeDnsForw;
    TDNState DNState = TDNState::StateNone;
    qint32 Index = -1; ///< the item's own number
};

/** @brief One look-up slot (numbered from 1). */
struct TCntlLookup
{
    bool Busy = false;
    int ItemNr = -1;
    QString Request;
    qint64 StartTick = 0;
};

/**
 * @brief Asynchronous name look-ups with a time-to-live cache: a cached answer comes back at once, others run
 * on the resolver worker pool in at most MaxLookups slots (the rest queue) and report through the caller's
 * callback. Lives entirely on the thread that owns it (the user-interface thread); time from a Clock.
 */
class TDomainNameCache : public QObject
{
    Q_OBJECT
public:
    explicit TDomainNameCache(QObject* parent = nullptr, Clock& clock = Clock::steady());
    ~TDomainNameCache() override;

    // --- configuration
    TDNMethod DNMethod() const { return m_DNMethod; }
    /** @brief Changing the method abandons the running look-ups and discards the slots. */
    void setDNMethod(TDNMethod method);
    TDnsSrvStrat DnsServerStrat() const { return m_DnsServerStrat; }
    void setDnsServerStrat(TDnsSrvStrat strat) { m_DnsServerStrat = strat; }
    int DefTTL() const { return m_DefTTL; }
    void setDefTTL(int seconds) { m_DefTTL = seconds; }
    int MaxLookups() const { return m_MaxLookups; }
    /** @brief Only ever raises the number of slots; a smaller value is ignored. */
    void setMaxLookups(int count);
    int QTimeout() const { return m_QTimeout; }
    void setQTimeout(int seconds) { m_QTimeout = seconds; }
    bool AddLocalhost() const { return m_AddLocalhost; }
    void setAddLocalhost(bool on) { m_AddLocalhost = on; }
    TDBLANlookup DBLANlookup() const { return m_DBLANlookup; }
    void setDBLANlookup(TDBLANlookup mode) { m_DBLANlookup = mode; }
    /** @brief Lines "<address> <name>", added as finished entries on the first request. */
    QStringList DefHostList() const { return m_DefHostList; }
    void setDefHostList(const QStringList& lines) { m_DefHostList = lines; }
    TDNUpdateEvent OnDNUpdateEvent;
    TDNLogEvent OnAppLogEvent;

    /** @brief Uses @p pool for the look-ups (default: the owning thread's pool); drops the current agents. */
    void setLookupPool(std::shared_ptr<TAsyncDnsLookup> pool);
    /** @brief The pool the look-ups use (made on first use), for other users of the same workers. */
    std::shared_ptr<TAsyncDnsLookup> lookupPool();

    // --- look-ups
    /**
     * @brief Reverse look-up of one address for display: the first cached name when the answer is ready,
     * otherwise the address itself (the callback brings the name later).
     */
    QString LookupIPOne(const QString& IP, int Tag, TSocketFamily DNFamily, TDNUpdateEvent UpdEvent,
                        const QString& Geo);
    /** @brief Forward look-up of one name: the first cached address when ready, otherwise the name itself. */
    QString LookupHostOne(const QString& Host, int Tag, TSocketFamily DNFamily, TDNUpdateEvent UpdEvent);
    /** @brief Reverse look-up that also reports a cached answer through the callback. Item number or -1. */
    int LookupIPAsync(const QString& IP, int Tag, TSocketFamily DNFamily, TDNUpdateEvent UpdEvent);
    /** @brief Forward look-up that also reports a cached answer through the callback. Item number or -1. */
    int LookupHostAsync(const QString& Host, int Tag, TSocketFamily DNFamily, TDNUpdateEvent UpdEvent);
    /**
     * @brief The general entry: validates @p Req, answers from the cache or starts (or queues) a look-up.
     * Returns the item number, or -1 when refused, queued or not started.
     */
    int LookupRequest(const QString& Req, int Tag, bool Sync, TDNReqType ReqType, TSocketFamily DNFamily,
                      TDNUpdateEvent UpdEvent, bool SkipEvent, const QString& Geo);
    /** @brief The answer text of an item: names joined with " | ", or "No Response"; empty for a bad number. */
    QString BuildRespList(int ItemNr) const;
    /** @brief A copy of an item; an empty record for a bad number. */
    TDNItem GetDNItem(int ItemNr) const;
    /** @brief Adds a finished entry that never expires: @p address to @p hostName and back. */
    void AddtoCache(const QString& address, const QString& hostName);
    /** @brief Look-ups running or queued. */
    int PendingLookups() const;
    /** @brief Abandons every running and queued look-up; their items fail and their callbacks fire. */
    void CancelLookups();
    /** @brief Forgets every item and abandons every look-up, without callbacks. */
    void MaintClearAll();

    /** @brief The 1000 ms maintenance tick: abandons look-ups that ran QTimeout seconds or more. */
    void FMaintTimerTimer();

    int itemCount() const { return m_FTotDNItems; }
    /** @brief Item numbers sorted by request text, case-insensitively. */
    const std::vector<int>& sortedIndex() const { return FDNIndex; }
    int capacity() const { return int(FDNItems.size()); }
    const TCntlLookup& slot(int nr) const { return FCntlLookups.at(size_t(nr)); }
    bool maintTimerActive() const;
    int maintTimerInterval() const;

private:
    void log(const QString& line) const;
    bool validRequest(const QString& req, TDNReqType type) const;
    /// Binary search; true when a case-insensitive match is at @p pos, else @p pos is the insertion point.
    bool findIndex(const QString& req, int* pos) const;
    int addItem(TDNItem item);
    /// The dispatcher: starts the item's look-up in a free slot, or queues it. True when started.
    bool startLookup(int itemNr);
    void lookupDone(int slotNr, int error, const QStringList& answers);
    void fireCallback(int itemNr);
    void startNextQueued();
    void discardAgents();
    void preload();
    TAsyncDnsLookup& pool();

    Clock& m_clock;
    TDNMethod m_DNMethod = TDNMethod::MethodWinsock;
    TDnsSrvStrat m_DnsServerStrat = TDnsSrvStrat::SrvStratOne;
    int m_DefTTL = 3600;
    int m_MaxLookups = 5;
    int m_QTimeout = 5;
    bool m_AddLocalhost = false;
    TDBLANlookup m_DBLANlookup = TDBLANlookup::LanLookDef;
    QStringList m_DefHostList;

    std::vector<TDNItem> FDNItems; // capacity in entries, grown 32 at a time
    int m_FTotDNItems = 0;
    std::vector<int> FDNIndex;
    QQueue<int> FLookupQu;
    std::vector<TCntlLookup> FCntlLookups;
    std::vector<DnsLookupAgent*> FDNWSockets;
    QTimer* FMaintTimer = nullptr;
    bool FDefListDone = false;
    std::shared_ptr<TAsyncDnsLookup> m_pool;
};
