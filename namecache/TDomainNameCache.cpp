#include "TDomainNameCache.h"

#include "DnsLookupAgent.h"
#include "TAsyncDnsLookup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>

namespace {

constexpr int kGrowBy = 32;
constexpr int kLookupLife = 3600; // seconds a look-up's item counts as fresh until its answer says otherwise

bool isNumericIPv4(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString& p : parts) {
        if (p.isEmpty() || p.size() > 3)
            return false;
        for (QChar c : p)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        if (p.toInt() > 255)
            return false;
    }
    return true;
}

bool isNumericIPv6(const QString& text)
{
    // A zone ("%eth0") may follow a link-local address; the resolver understands it.
    const QString addr = text.section(QLatin1Char('%'), 0, 0);
    if (addr.isEmpty() || !addr.contains(QLatin1Char(':')))
        return false;
    in6_addr out{};
    return inet_pton(AF_INET6, addr.toLatin1().constData(), &out) == 1 && addr.toLatin1() == addr.toUtf8();
}

} // namespace

TDomainNameCache::TDomainNameCache(QObject* parent, Clock& clock) : QObject(parent), m_clock(clock)
{
    FDNItems.resize(kGrowBy);
    FMaintTimer = new QTimer(this);
    FMaintTimer->setInterval(1000);
    connect(FMaintTimer, &QTimer::timeout, this, &TDomainNameCache::FMaintTimerTimer);
}

TDomainNameCache::~TDomainNameCache()
{
    FMaintTimer->stop();
    discardAgents();
}

void TDomainNameCache::log(const QString& line) const
{
    if (OnAppLogEvent)
        OnAppLogEvent(const_cast<TDomainNameCache*>(this), line);
}

void TDomainNameCache::setDNMethod(TDNMethod method)
{
    if (method == m_DNMethod)
        return;
    CancelLookups();
    discardAgents();
    FCntlLookups.clear();
    m_DNMethod = method;
}

void TDomainNameCache::setMaxLookups(int count)
{
    if (count > m_MaxLookups)
        m_MaxLookups = count;
}

void TDomainNameCache::setLookupPool(std::shared_ptr<TAsyncDnsLookup> pool)
{
    CancelLookups();
    discardAgents();
    m_pool = std::move(pool);
}

std::shared_ptr<TAsyncDnsLookup> TDomainNameCache::lookupPool()
{
    pool();
    return m_pool;
}

TAsyncDnsLookup& TDomainNameCache::pool()
{
    if (!m_pool)
        m_pool = TAsyncDnsLookup::forThisThread();
    return *m_pool;
}

void TDomainNameCache::discardAgents()
{
    for (DnsLookupAgent*& agent : FDNWSockets) {
        if (agent) {
            agent->cancel();
            delete agent;
            agent = nullptr;
        }
    }
    FDNWSockets.clear();
}

bool TDomainNameCache::maintTimerActive() const
{
    return FMaintTimer->isActive();
}

int TDomainNameCache::maintTimerInterval() const
{
    return FMaintTimer->interval();
}

bool TDomainNameCache::validRequest(const QString& req, TDNReqType type) const
{
    if (type == TDNReqType::ReqTypeDnsForw)
        return !req.isEmpty() && !req.contains(QLatin1Char(' ')) && !req.contains(QLatin1Char(','));
    return req != QLatin1String("0.0.0.0") && (isNumericIPv4(req) || isNumericIPv6(req));
}

bool TDomainNameCache::findIndex(const QString& req, int* pos) const
{
    int lo = 0, hi = int(FDNIndex.size()) - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = QString::compare(FDNItems[size_t(FDNIndex[size_t(mid)])].Request, req, Qt::CaseInsensitive);
        if (c == 0) {
            *pos = mid;
            return true;
        }
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    *pos = lo;
    return false;
}

int TDomainNameCache::addItem(TDNItem item)
{
    int pos = 0;
    if (findIndex(item.Request, &pos)) {
        // Same text in another letter case: the new record takes that item's place and number.
        const int nr = FDNIndex[size_t(pos)];
        item.Index = nr;
        FDNItems[size_t(nr)] = std::move(item);
        return nr;
    }
    if (m_FTotDNItems >= int(FDNItems.size()))
        FDNItems.resize(FDNItems.size() + kGrowBy); // the index holds numbers, so it stays valid
    const int nr = m_FTotDNItems++;
    item.Index = nr;
    FDNItems[size_t(nr)] = std::move(item);
    FDNIndex.insert(FDNIndex.begin() + pos, nr);
    if (!FMaintTimer->isActive())
        FMaintTimer->start();
    return nr;
}

void TDomainNameCache::preload()
{
    FDefListDone = true;
    for (const QString& line : m_DefHostList) {
        const QStringList parts = line.simplified().split(QLatin1Char(' '));
        if (parts.size() >= 2)
            AddtoCache(parts[0], parts[1]);
    }
    if (m_AddLocalhost) {
        AddtoCache(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
        AddtoCache(QStringLiteral("::1"), QStringLiteral("localhost"));
        AddtoCache(QStringLiteral("::1"), QStringLiteral("localhost6"));
    }
}

void TDomainNameCache::AddtoCache(const QString& address, const QString& hostName)
{
    if (!validRequest(address, TDNReqType::ReqTypeDnsBack) || !validRequest(hostName, TDNReqType::ReqTypeDnsForw))
        return;
    auto put = [this](const QString& key, TDNReqType type, const QString& answer) {
        int pos = 0;
        int nr = -1;
        if (findIndex(key, &pos) && FDNItems[size_t(FDNIndex[size_t(pos)])].Request == key) {
            nr = FDNIndex[size_t(pos)];
        } else {
            TDNItem item;
            item.Request = key;
            item.DNReqType = type;
            nr = addItem(std::move(item));
        }
        TDNItem& it = FDNItems[size_t(nr)];
        QStringList& list =
            (type == TDNReqType::ReqTypeDnsForw && isNumericIPv4(answer)) ? it.Responses4 : it.Responses6;
        if (!list.contains(answer))
            list.append(answer);
        it.TotResp4 = int(it.Responses4.size());
        it.TotResp6 = int(it.Responses6.size());
        it.DNState = TDNState::StateOK;
        it.TTL = 0;
        it.TimeStamp = 0;
    };
    put(address, TDNReqType::ReqTypeDnsBack, hostName);
    put(hostName, TDNReqType::ReqTypeDnsForw, address);
}

QString TDomainNameCache::LookupIPOne(const QString& IP, int Tag, TSocketFamily DNFamily, TDNUpdateEvent UpdEvent,
                                      const QString& Geo)
{
    const int nr = LookupRequest(IP, Tag, false, TDNReqType::ReqTypeDnsBack, DNFamily, std::move(UpdEvent), true, Geo);
    if (nr < 0 || nr >= m_FTotDNItems)
        return IP;
    const TDNItem& item = FDNItems[size_t(nr)];
    if (item.DNState != TDNState::StateOK || item.TotResp6 <= 0)
        return IP;
    QString result = item.Responses6.first();
    if (!item.RespGeo6.isEmpty())
        result += QLatin1Char(' ') + item.RespGeo6.first();
    return result;
}

QString TDomainNameCache::LookupHostOne(const QString& Host, int Tag, TSocketFamily DNFamily, TDNUpdateEvent UpdEvent)
{
    const int nr =
        LookupRequest(Host, Tag, false, TDNReqType::ReqTypeDnsForw, DNFamily, std::move(UpdEvent), true, QString());
    if (nr < 0 || nr >= m_FTotDNItems)
        return Host;
    const TDNItem& item = FDNItems[size_t(nr)];
    if (item.DNState != TDNState::StateOK)
        return Host;
    const bool v6First = DNFamily == TSocketFamily::sfAnyIPv6 || DNFamily == TSocketFamily::sfIPv6;
    const QStringList& first = v6First ? item.Responses6 : item.Responses4;
    const QStringList& second = v6First ? item.Responses4 : item.Responses6;
    return !first.isEmpty() ? first.first() : !second.isEmpty() ? second.first() : Host;
}

int TDomainNameCache::LookupIPAsync(const QString& IP, int Tag, TSocketFamily DNFamily, TDNUpdateEvent UpdEvent)
{
    return LookupRequest(IP, Tag, false, TDNReqType::ReqTypeDnsBack, DNFamily, std::move(UpdEvent), false, QString());
}

int TDomainNameCache::LookupHostAsync(const QString& Host, int Tag, TSocketFamily DNFamily, TDNUpdateEvent UpdEvent)
{
    return LookupRequest(Host, Tag, false, TDNReqType::ReqTypeDnsForw, DNFamily, std::move(UpdEvent), false, QString());
}

int TDomainNameCache::LookupRequest(const QString& Req, int Tag, bool Sync, TDNReqType ReqType, TSocketFamily DNFamily,
                                    TDNUpdateEvent UpdEvent, bool SkipEvent, const QString& Geo)
{
    if (!FDefListDone)
        preload();
    if (!validRequest(Req, ReqType)) {
        log((ReqType == TDNReqType::ReqTypeDnsForw ? QStringLiteral("Invalid Forward Name Request: ")
                                                   : QStringLiteral("Invalid Reverse Name Request: ")) +
            Req);
        return -1;
    }
    int pos = 0;
    int nr = -1;
    if (findIndex(Req, &pos) && FDNItems[size_t(FDNIndex[size_t(pos)])].Request == Req) {
        nr = FDNIndex[size_t(pos)];
        TDNItem& item = FDNItems[size_t(nr)];
        item.ReqTag = Tag;
        item.ReqUpdEvent = std::move(UpdEvent); // the latest caller hears the answer
        if (item.DNState == TDNState::StateNone || item.DNState == TDNState::StateWaiting)
            return nr;
        if (!SkipEvent)
            fireCallback(nr);
        const TDNItem& now = FDNItems[size_t(nr)]; // the callback may have grown the table
        if (now.TimeStamp <= 0 || now.TTL <= 0)
            return nr;
        const qint64 age = (m_clock.nowMs() - now.TimeStamp) / 1000;
        if (age < now.TTL)
            return nr;
        log(QStringLiteral("Refreshing Name Request: ") + Req);
    } else {
        TDNItem item;
        item.Request = Req;
        item.ReqTag = Tag;
        item.DNReqType = ReqType;
        item.ReqFamily = DNFamily;
        item.ReqUpdEvent = std::move(UpdEvent);
        if (!Geo.isEmpty() && Geo != QLatin1String("0") && Geo != QLatin1String("1"))
            item.RespGeo6.append(Geo);
        log(QStringLiteral("Adding New Name Request: ") + Req);
        nr = addItem(std::move(item));
    }
    if (!startLookup(nr))
        return -1;
    if (Sync) {
        const int limitMs = (m_QTimeout > 0 ? m_QTimeout : 5) * 1000;
        const qint64 start = m_clock.nowMs();
        QElapsedTimer waited;
        waited.start();
        while (nr < m_FTotDNItems && FDNItems[size_t(nr)].DNState == TDNState::StateWaiting &&
               waited.elapsed() < limitMs && m_clock.nowMs() - start < limitMs) {
            QCoreApplication::processEvents();
            QThread::msleep(10);
        }
    }
    return nr;
}

bool TDomainNameCache::startLookup(int itemNr)
{
    TDNItem& item = FDNItems[size_t(itemNr)];
    if (m_DNMethod != TDNMethod::MethodWinsock) {
        // The DNS-server and HTTPS methods are not built; such a look-up never starts.
        item.DNState = TDNState::StateNone;
        log(QStringLiteral("Lookup Name Request Failed Start: ") + item.Request);
        return false;
    }
    if (int(FCntlLookups.size()) < m_MaxLookups + 1)
        FCntlLookups.resize(size_t(m_MaxLookups + 1));
    int slotNr = 0;
    for (int n = 1; n <= m_MaxLookups; ++n) {
        const DnsLookupAgent* agent = n < int(FDNWSockets.size()) ? FDNWSockets[size_t(n)] : nullptr;
        if (!FCntlLookups[size_t(n)].Busy && (!agent || !agent->isLookingUp())) {
            slotNr = n;
            break;
        }
    }
    if (slotNr == 0) {
        item.DNState = TDNState::StateNone;
        FLookupQu.enqueue(itemNr);
        log(QStringLiteral("WSockets all Busy, Request Queued for ") + item.Request);
        return false;
    }
    const qint64 now = m_clock.nowMs();
    item.DNState = TDNState::StateWaiting;
    item.TimeStamp = now;
    item.TTL = kLookupLife;
    TCntlLookup& slot = FCntlLookups[size_t(slotNr)];
    slot.Busy = true;
    slot.ItemNr = itemNr;
    slot.Request = item.Request;
    slot.StartTick = now;

    if (int(FDNWSockets.size()) <= slotNr)
        FDNWSockets.resize(size_t(slotNr + 5), nullptr);
    DnsLookupAgent*& agent = FDNWSockets[size_t(slotNr)];
    if (!agent) {
        pool(); // makes sure there is one
        agent = new DnsLookupAgent(m_pool, this);
        agent->setOnDone([this, slotNr](int error, const QStringList& answers) { lookupDone(slotNr, error, answers); });
    }
    if (agent->family() != item.ReqFamily)
        agent->setFamily(item.ReqFamily);
    QString error;
    const bool started = item.DNReqType == TDNReqType::ReqTypeDnsForw ? agent->forwardLookup(item.Request, &error)
                                                                      : agent->reverseLookup(item.Request, &error);
    if (!started) {
        // The slot stays busy; the time-out supervision frees it and fails the item.
        log(QStringLiteral("Exception Starting DNS Lookup - ") + error);
        log(QStringLiteral("Lookup Name Request Failed Start: ") + item.Request);
        return false;
    }
    log(QStringLiteral("WSock-%1 Started Look-up for %2").arg(slotNr).arg(item.Request));
    return true;
}

void TDomainNameCache::lookupDone(int slotNr, int error, const QStringList& answers)
{
    if (slotNr < 1 || slotNr > m_MaxLookups || slotNr >= int(FCntlLookups.size()) || m_FTotDNItems == 0)
        return;
    TCntlLookup& slot = FCntlLookups[size_t(slotNr)];
    slot.Busy = false;
    const int nr = slot.ItemNr;
    if (nr < 0 || nr >= m_FTotDNItems)
        return;
    TDNItem& item = FDNItems[size_t(nr)];
    if (error != 0) {
        item.DNState = TDNState::StateFailed;
        log(QStringLiteral("WSock-%1 Look-up failed for %2").arg(slotNr).arg(item.Request));
    } else {
        item.DNState = TDNState::StateOK;
        item.Responses4.clear();
        item.Responses6.clear();
        const bool namesOnly = item.DNReqType != TDNReqType::ReqTypeDnsForw;
        for (const QString& answer : answers) {
            if (namesOnly || !isNumericIPv4(answer))
                item.Responses6.append(answer);
            else
                item.Responses4.append(answer);
        }
        item.TotResp4 = int(item.Responses4.size());
        item.TotResp6 = int(item.Responses6.size());
        item.TTL = m_DefTTL; // counted from the start of the look-up
        log(QStringLiteral("WSock-%1 Look-up OK - %2 for %3").arg(slotNr).arg(BuildRespList(nr), item.Request));
    }
    fireCallback(nr);
    startNextQueued();
}

void TDomainNameCache::fireCallback(int itemNr)
{
    // Copies: the callback may replace the item's callback or grow the table.
    const TDNUpdateEvent own = FDNItems[size_t(itemNr)].ReqUpdEvent;
    if (own) {
        own(this, itemNr);
    } else if (OnDNUpdateEvent) {
        const TDNUpdateEvent all = OnDNUpdateEvent;
        all(this, itemNr);
    }
}

void TDomainNameCache::startNextQueued()
{
    while (!FLookupQu.isEmpty()) {
        const int nr = FLookupQu.dequeue();
        // An item can have been restarted since it was queued; run only those still waiting for a slot.
        if (nr >= 0 && nr < m_FTotDNItems && FDNItems[size_t(nr)].DNState == TDNState::StateNone) {
            startLookup(nr);
            return;
        }
    }
}

void TDomainNameCache::FMaintTimerTimer()
{
    if (m_FTotDNItems == 0 || int(FCntlLookups.size()) < m_MaxLookups)
        return;
    const qint64 now = m_clock.nowMs();
    for (int n = 1; n <= m_MaxLookups && n < int(FCntlLookups.size()); ++n) {
        TCntlLookup& slot = FCntlLookups[size_t(n)];
        if (!slot.Busy || (now - slot.StartTick) / 1000 < m_QTimeout)
            continue;
        slot.Busy = false;
        const int nr = slot.ItemNr;
        if (nr < 0 || nr >= m_FTotDNItems)
            continue;
        FDNItems[size_t(nr)].DNState = TDNState::StateFailed;
        log(QStringLiteral("WSock-%1 Aborting Request for %2").arg(n).arg(FDNItems[size_t(nr)].Request));
        if (n < int(FDNWSockets.size()) && FDNWSockets[size_t(n)])
            FDNWSockets[size_t(n)]->cancel();
        fireCallback(nr);
        startNextQueued();
    }
}

QString TDomainNameCache::BuildRespList(int ItemNr) const
{
    if (ItemNr < 0 || ItemNr >= m_FTotDNItems)
        return {};
    const TDNItem& item = FDNItems[size_t(ItemNr)];
    if (item.DNState != TDNState::StateOK) {
        QString text = QStringLiteral("No Response");
        if (!item.RespGeo6.isEmpty() && item.RespGeo6.first() != QLatin1String("@"))
            text += QLatin1Char(' ') + item.RespGeo6.first();
        return text;
    }
    QString text;
    for (int i = 0; i < item.Responses4.size(); ++i) {
        if (i > 0)
            text += QLatin1String(" | ");
        text += item.Responses4[i];
        if (i < item.RespGeo4.size())
            text += QLatin1Char(' ') + item.RespGeo4[i];
    }
    for (int i = 0; i < item.Responses6.size(); ++i) {
        if (!text.isEmpty())
            text += QLatin1String(" | ");
        text += item.Responses6[i];
        if (i < item.RespGeo6.size())
            text += QLatin1Char(' ') + item.RespGeo6[i];
    }
    return text;
}

TDNItem TDomainNameCache::GetDNItem(int ItemNr) const
{
    if (ItemNr < 0 || ItemNr >= m_FTotDNItems)
        return {};
    return FDNItems[size_t(ItemNr)];
}

int TDomainNameCache::PendingLookups() const
{
    int busy = 0;
    for (size_t n = 1; n < FCntlLookups.size(); ++n)
        busy += FCntlLookups[n].Busy ? 1 : 0;
    return busy + int(FLookupQu.size());
}

void TDomainNameCache::CancelLookups()
{
    QList<int> failed;
    for (size_t n = 1; n < FCntlLookups.size(); ++n) {
        TCntlLookup& slot = FCntlLookups[n];
        if (!slot.Busy)
            continue;
        slot.Busy = false;
        if (n < FDNWSockets.size() && FDNWSockets[n])
            FDNWSockets[n]->cancel();
        failed.append(slot.ItemNr);
    }
    while (!FLookupQu.isEmpty())
        failed.append(FLookupQu.dequeue());
    for (int nr : failed) {
        if (nr < 0 || nr >= m_FTotDNItems)
            continue;
        FDNItems[size_t(nr)].DNState = TDNState::StateFailed;
        fireCallback(nr);
    }
}

void TDomainNameCache::MaintClearAll()
{
    for (DnsLookupAgent* agent : FDNWSockets)
        if (agent)
            agent->cancel();
    for (TCntlLookup& slot : FCntlLookups)
        slot = TCntlLookup{};
    FLookupQu.clear();
    FDNItems.assign(size_t(kGrowBy), TDNItem{});
    FDNIndex.clear();
    m_FTotDNItems = 0;
    FDefListDone = false;
    FMaintTimer->stop();
}
