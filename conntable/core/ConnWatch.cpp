#include "ConnWatch.h"

#include "PortNames.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

namespace {

// Kernel-kept and endpoint states in the 1..12 numbering of the tables.
constexpr int kClosed = 1, kListen = 2, kSynReceived = 4, kFinWait2 = 7, kCloseWait = 8, kClosing = 9, kLastAck = 10,
              kTimeWait = 11;

// How many sockets reported closed before their notification are remembered, so that it is not news when it comes.
constexpr size_t kMaxClosedWithoutNote = 65536;

bool isTcp(const TConnInfo& c)
{
    return c.Protocol.view().starts_with('T');
}

bool isV6(const TConnInfo& c)
{
    return c.Protocol.view().ends_with('6');
}

std::array<uint8_t, 16> addrBytes(const TSockAddr& a, bool v6)
{
    std::array<uint8_t, 16> out{};
    if (v6)
        out = a.addr;
    else
        std::memcpy(out.data(), a.ipv4Bytes(), 4);
    return out;
}

// A notification without the socket's cookie is known by its addresses and ports only.
uint64_t noteKey(const DestroyedSocket& d)
{
    return d.cookie != 0 ? d.cookie : ConnTupleKey(d) | (uint64_t(1) << 63);
}

bool isZero(const std::array<uint8_t, 16>& a)
{
    return std::all_of(a.begin(), a.end(), [](uint8_t b) { return b == 0; });
}

} // namespace

uint64_t ConnTupleKey(bool ipv6, const std::array<uint8_t, 16>& local, uint16_t localPort,
                      const std::array<uint8_t, 16>& remote, uint16_t remotePort)
{
    struct
    {
        std::array<uint8_t, 16> local, remote;
        uint32_t ports;
        uint32_t v6;
    } k{local, remote, uint32_t(localPort) << 16 | remotePort, ipv6 ? 1u : 0u};
    return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(&k), sizeof k));
}

uint64_t ConnTupleKey(const TConnInfo& c)
{
    const bool v6 = isV6(c);
    return ConnTupleKey(v6, addrBytes(c.LocSockAddr, v6), uint16_t(c.LocalPort), addrBytes(c.RemSockAddr, v6),
                        uint16_t(c.RemotePort));
}

TConnInfo ClosedRowOf(const DestroyedSocket& d)
{
    TConnInfo c;
    c.Protocol = SharedText(d.ipv6 ? "TCP6" : "TCP");
    c.State = kClosed;
    c.LocSockAddr = d.ipv6 ? TSockAddr::fromIPv6(d.localAddr.data(), 0) : TSockAddr::fromIPv4(d.localAddr.data());
    c.RemSockAddr = d.ipv6 ? TSockAddr::fromIPv6(d.remoteAddr.data(), 0) : TSockAddr::fromIPv4(d.remoteAddr.data());
    c.LocalAddr = SharedText(AddrToText(c.LocSockAddr));
    c.RemoteAddr = SharedText(AddrToText(c.RemSockAddr));
    c.LocalPort = d.localPort;
    c.RemotePort = d.remotePort;
    c.LocalPortDesc = SharedText(PortColumnText(c.LocalPort));
    c.RemotePortDesc = SharedText(PortColumnText(c.RemotePort));
    c.SocketId = d.cookie;
    return c;
}

uint64_t ConnTupleKey(const DestroyedSocket& d)
{
    return ConnTupleKey(d.ipv6, d.localAddr, d.localPort, d.remoteAddr, d.remotePort);
}

bool IsKernelRemnant(const TConnInfo& c)
{
    if (!isTcp(c))
        return false;
    if (c.State == kTimeWait)
        return true;
    // The kernel gives figures for every socket a process holds or will be handed; what it keeps of a closed
    // connection and a request not yet answered have none. Without figures at all (the /proc tables), those
    // are the rows without a socket inode.
    return c.Traffic ? c.Traffic->fields == 0 : c.SocketId == 0;
}

bool FinCountedAtEnd(const DestroyedSocket& d, bool finSeen, int remnantState, bool passiveOpener)
{
    if (finSeen)
        return true;
    if (remnantState == kFinWait2)
        return false; // it left while still waiting for the peer's FIN
    if (remnantState == kTimeWait)
        return true;
    // No remnant: it closed after its peer (last_ack: its own FIN was acknowledged), or was reset or timed out
    // (its FIN never went). The SYN of a connection it opened counts one among the bytes acknowledged too.
    const uint64_t syn = passiveOpener ? 0 : 1;
    return d.traffic.has(TcpTraffic::HasBytes) && d.bytesAcked >= d.traffic.bytesSent + syn + 1;
}

bool ConnWatch::wanted(const DestroyedSocket& d) const
{
    return m_type != ConnTypeUdp && (m_family == AfAny || (m_family == AfIPv6) == d.ipv6);
}

const ConnWatch::Listener* ConnWatch::listenerFor(bool ipv6, const std::array<uint8_t, 16>& local, uint16_t port) const
{
    const uint32_t key = uint32_t(ipv6 ? 1 : 0) << 16 | port;
    for (const auto* map : {&m_listeners, &m_previousListeners}) {
        const auto found = map->find(key);
        if (found == map->end())
            continue;
        for (size_t n = found->second.size(); n-- > 0;) { // the last seen first
            const Listener& l = found->second[n];
            if (isZero(l.addr) || l.addr == local)
                return &l;
        }
    }
    return nullptr;
}

int ConnWatch::beginLook(TConnRows rows, std::vector<DestroyedSocket> notes)
{
    m_previousRows.swap(m_rows);
    // The look before the last one is done with; its array is kept for the caller's next snapshot.
    m_spareRows = std::move(m_rows);
    m_spareRows.clear();
    m_rows = std::move(rows);
    m_previous.swap(m_live);
    m_live.clear();
    m_previousListeners.swap(m_listeners);
    m_listeners.clear();
    m_remnants.clear();

    m_notes.clear();
    m_noteOrder.clear();
    std::vector<DestroyedSocket> carried;
    carried.swap(m_carried);
    for (auto* list : {&carried, &notes})
        for (DestroyedSocket& d : *list)
            if (wanted(d)) {
                const uint64_t key = noteKey(d);
                m_notes.insert_or_assign(key, std::move(d));
                m_noteOrder.push_back(key);
            }

    // Listeners and remnants first: an endpoint's owner and opener come from the listener it came through.
    for (const TConnInfo& c : m_rows) {
        if (!isTcp(c))
            continue;
        if (IsKernelRemnant(c)) {
            if (c.State == kTimeWait || c.State == kFinWait2)
                m_remnants.insert_or_assign(ConnTupleKey(c), c.State);
        } else if (c.State == kListen) {
            m_listeners[uint32_t(isV6(c) ? 1 : 0) << 16 | uint16_t(c.LocalPort)].push_back(
                Listener{addrBytes(c.LocSockAddr, isV6(c)), c.ProcessID, c.ProcName});
        }
    }
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const TConnInfo& c = m_rows[i];
        if (c.SocketId == 0 || IsKernelRemnant(c))
            continue; // nothing to follow it by, or no endpoint
        Tracked t;
        const auto prev = m_previous.find(c.SocketId);
        const bool known = prev != m_previous.end();
        if (known)
            t = prev->second;
        t.row = int(i);
        const Listener* l = nullptr;
        if (isTcp(c) && c.State != kListen && (!known || (!t.ownerKnown && t.passiveOpener)))
            l = listenerFor(isV6(c), addrBytes(c.LocSockAddr, isV6(c)), uint16_t(c.LocalPort));
        if (!known)
            t.passiveOpener = isTcp(c) && (c.State == kSynReceived || l != nullptr);
        if (c.ProcessID != 0 && (!t.ownerKnown || t.ownerGuessed)) {
            t.ownerPid = c.ProcessID;
            t.ownerName = c.ProcName;
            t.ownerKnown = true;
            t.ownerGuessed = false;
        } else if (!t.ownerKnown && l && l->pid != 0 && t.passiveOpener) {
            // Not accepted yet (or no longer held): the process of the listener it came through.
            t.ownerPid = l->pid;
            t.ownerName = l->name;
            t.ownerKnown = t.ownerGuessed = true;
        }
        t.finSeen = t.finSeen || c.State == kCloseWait || c.State == kClosing || c.State == kLastAck;
        m_live.insert_or_assign(c.SocketId, t);
    }

    m_gone.clear();
    m_goneWithoutNote.clear();
    if (m_started)
        for (const auto& [key, tracked] : m_previous)
            if (!m_live.count(key)) {
                m_gone.push_back(key);
                // Only TCP sockets send a notification at their end.
                if (!m_notes.count(key) && isTcp(m_previousRows[size_t(tracked.row)]))
                    m_goneWithoutNote.insert(key);
            }
    return int(m_goneWithoutNote.size());
}

int ConnWatch::lateFor(const std::vector<DestroyedSocket>& late) const
{
    return int(std::count_if(late.begin(), late.end(),
                             [this](const DestroyedSocket& d) { return m_goneWithoutNote.count(noteKey(d)) != 0; }));
}

TcpTraffic ConnWatch::finalTraffic(const DestroyedSocket& d, const TConnInfo* lastRow, const Tracked* t) const
{
    const TcpTraffic last = lastRow ? *lastRow->Traffic : TcpTraffic{};
    TcpTraffic f = d.traffic;
    if (!f.has(TcpTraffic::HasBytes))
        return last;
    // What is left of it, found by the addresses it had (an abort clears them from the notification).
    const uint64_t tuple = lastRow ? ConnTupleKey(*lastRow) : ConnTupleKey(d);
    const auto found = m_remnants.find(tuple);
    const int remnant = d.remnantAtEnd >= 0 ? d.remnantAtEnd : found != m_remnants.end() ? found->second : 0;
    const bool passive = t ? t->passiveOpener : listenerFor(d.ipv6, d.localAddr, d.localPort) != nullptr;
    if (f.bytesReceived > 0 && FinCountedAtEnd(d, t && t->finSeen, remnant, passive))
        --f.bytesReceived;
    // Counters only grow, but an abort clears them before the socket's last record is sent: keep what was seen.
    if (last.has(TcpTraffic::HasBytes) && (f.bytesSent < last.bytesSent || f.bytesReceived < last.bytesReceived))
        return last;
    f.sendRate = f.receiveRate = -1;
    return f;
}

void ConnWatch::rememberClosedWithoutNote(uint64_t cookie)
{
    if (!m_closedWithoutNote.insert(cookie).second)
        return;
    m_closedWithoutNoteOrder.push_back(cookie);
    while (m_closedWithoutNoteOrder.size() > kMaxClosedWithoutNote) {
        m_closedWithoutNote.erase(m_closedWithoutNoteOrder.front());
        m_closedWithoutNoteOrder.pop_front();
    }
}

WatchEvent ConnWatch::eventOf(WatchEvent::Kind kind, const TConnInfo& row, const Tracked& t)
{
    WatchEvent e;
    e.kind = kind;
    e.row = row;
    e.row.ProcessID = t.ownerKnown ? t.ownerPid : 0;
    e.row.ProcName = t.ownerKnown ? t.ownerName : SharedText();
    e.ownerKnown = t.ownerKnown;
    return e;
}

std::vector<WatchEvent> ConnWatch::liveAsOpened() const
{
    std::vector<WatchEvent> events;
    for (const TConnInfo& c : m_rows)
        if (const auto found = c.SocketId != 0 ? m_live.find(c.SocketId) : m_live.end(); found != m_live.end())
            events.push_back(eventOf(WatchEvent::Kind::Opened, c, found->second));
    return events;
}

std::vector<WatchEvent> ConnWatch::endLook(std::vector<DestroyedSocket> late)
{
    for (DestroyedSocket& d : late) {
        if (!wanted(d))
            continue;
        const uint64_t key = noteKey(d);
        if (m_goneWithoutNote.count(key)) {
            m_notes.insert_or_assign(key, std::move(d));
            m_noteOrder.push_back(key);
        } else {
            m_carried.push_back(std::move(d)); // its remnant, if any, shows in the next look
        }
    }
    std::vector<WatchEvent> events;
    auto finish = [this] {
        m_previous.clear();
        m_previousRows.clear();
        m_notes.clear();
        m_noteOrder.clear();
        m_gone.clear();
        m_goneWithoutNote.clear();
    };
    const bool starting = !m_started;
    if (starting) {
        m_started = true; // the starting point: what ended before it is no news
        if (!m_reportStart) {
            finish();
            return events;
        }
        m_noteOrder.clear();
    }

    std::sort(m_gone.begin(), m_gone.end(),
              [this](uint64_t a, uint64_t b) { return m_previous.at(a).row < m_previous.at(b).row; });
    for (uint64_t key : m_gone) {
        const Tracked t = m_previous.at(key);
        const TConnInfo& last = m_previousRows[size_t(t.row)];
        WatchEvent& e = events.emplace_back(eventOf(WatchEvent::Kind::Closed, last, t));
        if (!isTcp(last))
            continue;
        if (const auto note = m_notes.find(key); note != m_notes.end()) {
            e.row.Traffic = finalTraffic(note->second, &last, &t);
            m_notes.erase(note);
        } else {
            // Reset and still held by its program, or its notification is late or was lost: the last counts seen.
            rememberClosedWithoutNote(key);
        }
    }

    for (uint64_t key : m_noteOrder) {
        const auto it = m_notes.find(key);
        if (it == m_notes.end())
            continue;
        const DestroyedSocket d = it->second;
        m_notes.erase(it);
        if (m_live.count(key)) {
            m_carried.push_back(d); // the table still shows it: its end is for a later look
            continue;
        }
        if (m_closedWithoutNote.erase(key))
            continue; // reported when it left the table
        // Without a peer (never connected, or aborted, which clears it) nothing tells what it was.
        if (d.localPort == 0 || d.remotePort == 0)
            continue;
        WatchEvent& e = events.emplace_back();
        e.kind = WatchEvent::Kind::Short;
        TConnInfo& c = e.row;
        c = ClosedRowOf(d);
        c.Traffic = finalTraffic(d, nullptr, nullptr);
        // An accepted connection shares its local port with the listener it came through: that process held it.
        if (const Listener* l = listenerFor(d.ipv6, d.localAddr, d.localPort); l && l->pid != 0) {
            c.ProcessID = l->pid;
            c.ProcName = l->name;
            e.ownerKnown = true;
        }
    }

    for (size_t i = 0; i < m_rows.size(); ++i) {
        const TConnInfo& c = m_rows[i];
        if (c.SocketId == 0 || m_previous.count(c.SocketId))
            continue;
        const auto found = m_live.find(c.SocketId);
        if (found == m_live.end())
            continue; // no endpoint
        events.push_back(eventOf(WatchEvent::Kind::Opened, c, found->second));
    }
    finish();
    return events;
}
