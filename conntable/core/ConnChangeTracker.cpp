#include "ConnChangeTracker.h"

#include "ConnWatch.h"
#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

namespace {

int tableIndex(const SharedText& protocol)
{
    // "TCP", "TCP6", "UDP", "UDP6" in the order a snapshot lists them.
    return (protocol.view().starts_with('U') ? 2 : 0) + (protocol.size() == 4 ? 1 : 0);
}

// Value lookup with a default, as the maps here are read.
template <typename Map>
typename Map::mapped_type valueOr(const Map& map, const typename Map::key_type& key, typename Map::mapped_type none)
{
    const auto it = map.find(key);
    return it == map.end() ? none : it->second;
}

bool isTcp(const TConnInfo& c)
{
    return tableIndex(c.Protocol) < 2;
}

std::array<uint8_t, 16> addrBytes(const TSockAddr& a)
{
    std::array<uint8_t, 16> out{};
    if (a.family == AfIPv6)
        out = a.addr;
    else
        std::memcpy(out.data(), a.ipv4Bytes(), 4);
    return out;
}

// The identity of a row across snapshots, as the first-seen times key it.
uint64_t rowKey(const TConnInfo& c)
{
    struct
    {
        uint64_t socketId;
        std::array<uint8_t, 16> local, remote;
        uint32_t ports;
        uint32_t table;
    } k{c.SocketId, addrBytes(c.LocSockAddr), addrBytes(c.RemSockAddr),
        uint32_t(uint16_t(c.LocalPort)) << 16 | uint16_t(c.RemotePort), uint32_t(tableIndex(c.Protocol))};
    static_assert(sizeof k == 48, "no padding in the key");
    return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(&k), sizeof k));
}

bool isZero(const std::array<uint8_t, 16>& a)
{
    return std::all_of(a.begin(), a.end(), [](uint8_t b) { return b == 0; });
}

// What the kernel keeps of closed connections in a snapshot, by addresses and ports: their state.
std::unordered_map<uint64_t, int> remnantStates(const TConnRows& rows)
{
    std::unordered_map<uint64_t, int> out;
    for (const TConnInfo& c : rows)
        if (isTcp(c) && (c.State == 11 || c.State == 7) && IsKernelRemnant(c))
            out.insert_or_assign(ConnTupleKey(c), c.State);
    return out;
}

// A notification's counts with the peer's FIN taken off where it counts in them.
TcpTraffic countsAtEnd(const DestroyedSocket& d, bool finSeen, int remnantState, bool passiveOpener)
{
    TcpTraffic t = d.traffic;
    if (d.remnantAtEnd >= 0) // what the kernel kept of it at its end says more than a later look
        remnantState = d.remnantAtEnd;
    if (t.bytesReceived > 0 && FinCountedAtEnd(d, finSeen, remnantState, passiveOpener))
        --t.bytesReceived;
    return t;
}

} // namespace

bool SnapshotOrderLess(const TConnInfo& a, const TConnInfo& b)
{
    const int ta = tableIndex(a.Protocol), tb = tableIndex(b.Protocol);
    if (ta != tb)
        return ta < tb;
    if (const int c = std::memcmp(addrBytes(a.LocSockAddr).data(), addrBytes(b.LocSockAddr).data(), 16))
        return c < 0;
    if (a.LocalPort != b.LocalPort)
        return a.LocalPort < b.LocalPort;
    if (const int c = std::memcmp(addrBytes(a.RemSockAddr).data(), addrBytes(b.RemSockAddr).data(), 16))
        return c < 0;
    return a.RemotePort < b.RemotePort;
}

void ConnChangeTracker::reset()
{
    m_havePrevious = false;
    m_previous.reset();
    m_previousKeys.clear();
    m_new.clear();
    m_newCount = 0;
    m_closed.clear();
    m_closedOwnerKnown.clear();
    m_shortCount = 0;
}

void ConnChangeTracker::update(const TConnRows& rows, int family, int type,
                               const std::vector<DestroyedSocket>& destroyed)
{
    update(std::make_shared<const TConnRows>(rows), family, type, destroyed);
}

void ConnChangeTracker::update(std::shared_ptr<const TConnRows> shared, int family, int type,
                               const std::vector<DestroyedSocket>& destroyed)
{
    const TConnRows& rows = *shared;
    const bool compare = m_havePrevious && m_previous && family == m_family && type == m_type;
    // Gone rows of the last update: a late notification of their end must not show them again.
    std::unordered_set<uint64_t> closedBefore;
    if (compare)
        for (const TConnInfo& c : m_closed)
            if (isTcp(c))
                closedBefore.insert(ConnTupleKey(c));
    m_new.clear();
    m_newCount = 0;
    m_closed.clear();
    m_closedOwnerKnown.clear();

    m_keys.resize(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        m_keys[i] = {rowKey(rows[i]), int(i)};
    std::sort(m_keys.begin(), m_keys.end());

    if (compare) {
        m_new.assign(rows.size(), 0);
        std::vector<int> gone;
        size_t i = 0, j = 0;
        while (i < m_keys.size() || j < m_previousKeys.size()) {
            if (j == m_previousKeys.size() || (i < m_keys.size() && m_keys[i].first < m_previousKeys[j].first)) {
                m_new[size_t(m_keys[i++].second)] = 1;
                ++m_newCount;
            } else if (i == m_keys.size() || m_previousKeys[j].first < m_keys[i].first) {
                gone.push_back(m_previousKeys[j++].second);
            } else {
                ++i;
                ++j;
            }
        }
        std::sort(gone.begin(), gone.end()); // as they stood
        for (int g : gone)
            m_closed.push_back((*m_previous)[size_t(g)]);
        m_closedOwnerKnown.assign(m_closed.size(), 1);
        const size_t goneCount = m_closed.size();
        if (!destroyed.empty()) {
            const std::unordered_map<uint64_t, int> remnants = remnantStates(rows);
            takeFinalTraffic(destroyed, remnants);
            addShortConnections(rows, destroyed, closedBefore, remnants);
        }
        m_shortCount = int(m_closed.size() - goneCount);
    }

    m_previous = std::move(shared);
    std::swap(m_previousKeys, m_keys);
    m_havePrevious = true;
    m_family = family;
    m_type = type;
}

void ConnChangeTracker::takeFinalTraffic(const std::vector<DestroyedSocket>& destroyed,
                                         const std::unordered_map<uint64_t, int>& remnants)
{
    // A gone connection's notification carries its figures at its end, later than the last refresh's.
    std::unordered_map<uint64_t, const DestroyedSocket*> finals;
    for (const DestroyedSocket& d : destroyed)
        if (d.cookie != 0 && d.traffic.fields != 0)
            finals.insert_or_assign(d.cookie, &d);
    if (finals.empty())
        return;
    // A connection accepted through a listener did not send the SYN that the bytes acknowledged count otherwise.
    std::unordered_set<uint32_t> listening;
    for (const TConnInfo& c : *m_previous)
        if (isTcp(c) && c.State == 2)
            listening.insert(uint32_t(tableIndex(c.Protocol)) << 16 | uint16_t(c.LocalPort));
    for (TConnInfo& c : m_closed)
        if (isTcp(c) && c.SocketId != 0)
            if (const DestroyedSocket* d = valueOr(finals, c.SocketId, nullptr)) {
                const bool finSeen = c.State == 8 || c.State == 9 || c.State == 10;
                const bool accepted =
                    c.State == 4 || listening.count(uint32_t(tableIndex(c.Protocol)) << 16 | uint16_t(c.LocalPort));
                const TcpTraffic t = countsAtEnd(*d, finSeen, valueOr(remnants, ConnTupleKey(c), 0), accepted);
                const TcpTraffic& last = *c.Traffic;
                // An abort clears the counters before the last record is sent: keep what was seen then.
                if (!last.has(TcpTraffic::HasBytes) ||
                    (t.bytesSent >= last.bytesSent && t.bytesReceived >= last.bytesReceived))
                    c.Traffic = t;
            }
}

void ConnChangeTracker::addShortConnections(const TConnRows& rows, const std::vector<DestroyedSocket>& destroyed,
                                            const std::unordered_set<uint64_t>& closedBefore,
                                            const std::unordered_map<uint64_t, int>& remnants)
{
    if (m_type == ConnTypeUdp)
        return;
    std::unordered_multimap<uint64_t, size_t> candidates;
    for (size_t k = 0; k < destroyed.size(); ++k) {
        const DestroyedSocket& d = destroyed[k];
        if ((m_family == AfIPv4 && d.ipv6) || (m_family == AfIPv6 && !d.ipv6))
            continue;
        // Without a peer (never connected, or aborted, which clears it) nothing tells it from an idle socket.
        if (d.localPort == 0 || d.remotePort == 0)
            continue;
        candidates.emplace(ConnTupleKey(d), k);
    }
    if (candidates.empty())
        return;
    // A socket seen by a refresh is reported by the comparison (or still lives, as time_wait): not short.
    std::vector<uint8_t> seen(destroyed.size(), 0);
    auto markSeen = [&](uint64_t key) {
        const auto [first, last] = candidates.equal_range(key);
        for (auto it = first; it != last; ++it)
            seen[it->second] = 1;
    };
    for (const TConnRows* list : {m_previous.get(), &rows})
        for (const TConnInfo& c : *list)
            if (isTcp(c))
                markSeen(ConnTupleKey(c));
    for (uint64_t key : closedBefore)
        markSeen(key);

    // An accepted connection shares its local port with the listener it came through: that owner held it.
    std::unordered_map<uint32_t, std::vector<const TConnInfo*>> listeners;
    for (const TConnRows* list : {&rows, m_previous.get()})
        for (const TConnInfo& c : *list)
            if (isTcp(c) && c.State == 2)
                listeners[uint32_t(tableIndex(c.Protocol)) << 16 | uint16_t(c.LocalPort)].push_back(&c);

    for (size_t k = 0; k < destroyed.size(); ++k) {
        const DestroyedSocket& d = destroyed[k];
        if (seen[k] || !candidates.count(ConnTupleKey(d)))
            continue;
        TConnInfo c = ClosedRowOf(d);
        uint8_t ownerKnown = 0;
        bool accepted = false;
        const uint32_t lkey = uint32_t(d.ipv6 ? 1 : 0) << 16 | d.localPort;
        const auto found = listeners.find(lkey);
        const size_t count = found == listeners.end() ? 0 : found->second.size();
        for (size_t n = count; n-- > 0;) { // the last met first
            const TConnInfo& l = *found->second[n];
            const auto bound = addrBytes(l.LocSockAddr);
            if (isZero(bound) || bound == d.localAddr) {
                c.ProcessID = l.ProcessID;
                c.ProcName = l.ProcName;
                ownerKnown = 1;
                accepted = true;
                break;
            }
        }
        c.Traffic = countsAtEnd(d, false, valueOr(remnants, ConnTupleKey(d), 0), accepted);
        m_closed.push_back(std::move(c));
        m_closedOwnerKnown.push_back(ownerKnown);
    }
}
