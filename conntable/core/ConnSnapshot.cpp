#include "ConnSnapshot.h"

#include "ConnPlatform.h"
#include "CoreErrors.h"
#include "PortNames.h"

#include <cstring>
#include <memory>
#include <unordered_map>

const std::array<std::string_view, 13> ConnStateNames = {
    "", "closed", "listening", "syn_sent", "syn_rcvd", "established", "fin_wait1",
    "fin_wait2", "close_wait", "closing", "last_ack", "time_wait", "delete_tcb",
};

TSockAddr TSockAddr::fromIPv4(const uint8_t bytes[4])
{
    TSockAddr a;
    a.family = AfIPv4;
    std::memcpy(a.ipv4Bytes(), bytes, 4);
    return a;
}

TSockAddr TSockAddr::fromIPv6(const uint8_t bytes[16], uint32_t scope)
{
    TSockAddr a;
    a.family = AfIPv6;
    std::memcpy(a.addr.data(), bytes, 16);
    a.scopeId = scope;
    return a;
}

namespace {

char* putDecimal(char* p, unsigned v)
{
    if (v >= 100)
        *p++ = char('0' + v / 100);
    if (v >= 10)
        *p++ = char('0' + v / 10 % 10);
    *p++ = char('0' + v % 10);
    return p;
}

char* putHexGroup(char* p, unsigned v)
{
    static const char digits[] = "0123456789abcdef";
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
        const unsigned d = (v >> shift) & 0xf;
        if (d || started || shift == 0) {
            *p++ = digits[d];
            started = true;
        }
    }
    return p;
}

} // namespace

std::string AddrToText(const TSockAddr& addr)
{
    char buf[48];
    char* p = buf;
    if (addr.family != AfIPv6) {
        const uint8_t* b = addr.ipv4Bytes();
        for (int i = 0; i < 4; ++i) {
            if (i)
                *p++ = '.';
            p = putDecimal(p, b[i]);
        }
        return std::string(buf, size_t(p - buf));
    }
    uint16_t groups[8];
    for (int i = 0; i < 8; ++i)
        groups[i] = uint16_t(addr.addr[2 * i] << 8 | addr.addr[2 * i + 1]);
    // Longest run of zero groups; the first wins on equal length, and a run of one counts too.
    int bestStart = -1, bestLen = 0;
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && groups[j] == 0)
            ++j;
        if (j - i > bestLen) {
            bestStart = i;
            bestLen = j - i;
        }
        i = j;
    }
    for (int i = 0; i < 8; ++i) {
        if (i == bestStart) {
            *p++ = ':';
            if (i == 0)
                *p++ = ':';
            i += bestLen - 1;
            continue;
        }
        p = putHexGroup(p, groups[i]);
        if (i < 7)
            *p++ = ':';
    }
    return std::string(buf, size_t(p - buf));
}

bool LoadIpHelper(ConnPlatform& platform)
{
    return platform.load();
}

namespace {

// Several rows share a port, an address or an owner: each text is made once per build and shared.
class TextCache
{
public:
    const SharedText& portText(int port)
    {
        // The port list is read once per process, so the texts stay valid for the whole process. Blocks
        // of 256 ports are made as they are needed: a snapshot touches few of them, and a flat table of
        // all 65,536 texts would cost more to fault in than a small snapshot takes. Blocks are made and
        // filled by one snapshot at a time.
        struct Block
        {
            std::array<SharedText, 256> texts;
            std::array<bool, 256> made{};
        };
        static std::array<std::unique_ptr<Block>, 256> blocks;
        auto& block = blocks[size_t(port >> 8 & 0xff)];
        if (!block)
            block = std::make_unique<Block>();
        const size_t i = size_t(port & 0xff);
        if (!block->made[i]) {
            block->texts[i] = SharedText(PortColumnText(port));
            block->made[i] = true;
        }
        return block->texts[i];
    }

    const SharedText& ownerText(ConnPlatform& platform, uint32_t pid)
    {
        auto it = m_owners.find(pid);
        if (it == m_owners.end()) {
            std::string path;
            const int rc = platform.ownerPath(pid, path);
            it = m_owners.emplace(pid, SharedText(rc == 0 ? path : "Err: " + ErrorCodeText(rc))).first;
        }
        return it->second;
    }

    /** Rows come sorted by local address, so the previous text is usually the one wanted. */
    const SharedText& addressText(const TSockAddr& a, TSockAddr& lastAddr, SharedText& lastText, bool& made)
    {
        if (!made || std::memcmp(&a, &lastAddr, sizeof a) != 0) {
            lastAddr = a;
            lastText = SharedText(AddrToText(a));
            made = true;
        }
        return lastText;
    }

    TSockAddr lastLocal, lastRemote;
    SharedText lastLocalText, lastRemoteText;
    bool localMade = false, remoteMade = false;

private:
    std::unordered_map<uint32_t, SharedText> m_owners;
};

bool isZero(const std::array<uint8_t, 16>& a, int len)
{
    for (int i = 0; i < len; ++i)
        if (a[size_t(i)] != 0)
            return false;
    return true;
}

// Makes one row from its raw endpoint, every field set, so a row object can be made again and again.
void makeRow(TConnInfo& c, ConnPlatform& platform, bool tcp, bool v6, const SharedText& protocol, RawEndpoint& r,
             TextCache& texts)
{
    c.Protocol = protocol;
    c.LocSockAddr =
        v6 ? TSockAddr::fromIPv6(r.localAddr.data(), r.localScope) : TSockAddr::fromIPv4(r.localAddr.data());
    c.LocalAddr = texts.addressText(c.LocSockAddr, texts.lastLocal, texts.lastLocalText, texts.localMade);
    c.LocalPort = r.localPort;
    c.LocalPortDesc = texts.portText(c.LocalPort);
    if (tcp) {
        c.State = r.state;
        c.RemSockAddr =
            v6 ? TSockAddr::fromIPv6(r.remoteAddr.data(), r.remoteScope) : TSockAddr::fromIPv4(r.remoteAddr.data());
        c.RemoteAddr = texts.addressText(c.RemSockAddr, texts.lastRemote, texts.lastRemoteText, texts.remoteMade);
        // An unspecified remote address has no port, in either family.
        c.RemotePort = isZero(r.remoteAddr, v6 ? 16 : 4) ? 0 : r.remotePort;
        c.RemotePortDesc = texts.portText(c.RemotePort);
    } else {
        c.State = -1;
        c.RemSockAddr = TSockAddr();
        c.RemoteAddr = SharedText();
        c.RemotePort = 0;
        c.RemotePortDesc = SharedText();
    }
    c.CreateDT = r.created;
    c.SocketId = r.socketId;
    c.Traffic = std::move(r.traffic); // the raw endpoint is used up
    c.ProcessID = r.pid;
    c.ProcName = r.pid != 0 ? texts.ownerText(platform, r.pid) : SharedText();
}

// Brackets one snapshot on the platform, also on an early return.
class SnapshotScope
{
public:
    explicit SnapshotScope(ConnPlatform& p) : m_p(p) { m_p.beginSnapshot(); }
    ~SnapshotScope() { m_p.endSnapshot(); }

private:
    ConnPlatform& m_p;
};

using RawTables = std::vector<std::pair<EndpointTable, std::vector<RawEndpoint>>>;

// Reads the tables of one protocol, IPv4 before IPv6: 0, or the first error (an unknown family reads none).
int readProtocol(ConnPlatform& platform, int family, EndpointTable v4, EndpointTable v6, RawTables& tables)
{
    SnapshotScope scope(platform);
    if (!platform.load())
        return ErrNotSupported;
    int result = ErrNotSupported;
    for (const EndpointTable which : {v4, v6}) {
        if (family != AfAny && family != (which == v4 ? AfIPv4 : AfIPv6))
            continue;
        auto& table = tables.emplace_back(which, std::vector<RawEndpoint>());
        result = platform.table(which, table.second);
        if (result != 0) {
            tables.pop_back(); // a table that failed adds no rows
            return result;
        }
    }
    return result;
}

// Appends every row still to come.
void appendRows(ConnRowReader& reader, TConnRows& rows)
{
    // Reserved at once, so a large snapshot is never copied to a larger array halfway.
    size_t i = rows.size();
    rows.resize(i + reader.remaining());
    while (i < rows.size() && reader.next(rows[i]))
        ++i;
    rows.resize(i);
}

int addProtocol(ConnPlatform& platform, TConnRows& rows, int family, size_t start, int type)
{
    ConnRowReader reader(platform);
    if (!platform.load())
        return ErrNotSupported;
    if (start == 0)
        rows.clear();
    // On a failure the tables read before it still give their rows.
    const int result = reader.read(family, type);
    appendRows(reader, rows);
    return result;
}

} // namespace

struct ConnRowReader::Impl
{
    explicit Impl(ConnPlatform& p) : platform(p), scope(p) {}

    ConnPlatform& platform;
    SnapshotScope scope;
    RawTables tables;
    size_t table = 0;     ///< the table the next row comes from
    size_t index = 0;     ///< the next row's index in it
    size_t remaining = 0; ///< rows still to come
    std::unique_ptr<TextCache> texts;
    bool tcp = false, v6 = false;
    SharedText protocol;
};

ConnRowReader::ConnRowReader(ConnPlatform& platform) : m(std::make_unique<Impl>(platform)) {}

ConnRowReader::~ConnRowReader() = default;

int ConnRowReader::read(int family, int type)
{
    if (type != ConnTypeAll && type != ConnTypeTcp && type != ConnTypeUdp)
        return ErrNotSupported;
    // Every table is read before any row is made, so the number of rows is known before the first.
    int result = 0;
    if (type == ConnTypeAll || type == ConnTypeTcp)
        result = readProtocol(m->platform, family, EndpointTable::Tcp4, EndpointTable::Tcp6, m->tables);
    if (result == 0 && (type == ConnTypeAll || type == ConnTypeUdp))
        result = readProtocol(m->platform, family, EndpointTable::Udp4, EndpointTable::Udp6, m->tables);
    m->remaining = 0;
    for (const auto& table : m->tables)
        m->remaining += table.second.size();
    return result;
}

size_t ConnRowReader::remaining() const
{
    return m->remaining;
}

bool ConnRowReader::next(TConnInfo& row)
{
    while (m->table < m->tables.size() && m->tables[m->table].second.empty())
        ++m->table;
    if (m->table >= m->tables.size())
        return false;
    auto& [which, raw] = m->tables[m->table];
    if (m->index == 0) {
        // One text cache per protocol: TCP and UDP rows share few addresses.
        const bool tcp = which == EndpointTable::Tcp4 || which == EndpointTable::Tcp6;
        if (!m->texts || tcp != m->tcp)
            m->texts = std::make_unique<TextCache>();
        m->tcp = tcp;
        m->v6 = which == EndpointTable::Tcp6 || which == EndpointTable::Udp6;
        m->protocol = SharedText(tcp ? (m->v6 ? "TCP6" : "TCP") : (m->v6 ? "UDP6" : "UDP"));
    }
    makeRow(row, m->platform, m->tcp, m->v6, m->protocol, raw[m->index], *m->texts);
    --m->remaining;
    if (++m->index == raw.size()) {
        std::vector<RawEndpoint>().swap(raw); // each table is freed once its rows are made
        ++m->table;
        m->index = 0;
    }
    return true;
}

int AddTcpConnRows(ConnPlatform& platform, TConnRows& rows, int family, size_t start)
{
    return addProtocol(platform, rows, family, start, ConnTypeTcp);
}

int AddUdpConnRows(ConnPlatform& platform, TConnRows& rows, int family, size_t start)
{
    return addProtocol(platform, rows, family, start, ConnTypeUdp);
}

int BuildConnRows(ConnPlatform& platform, TConnRows& rows, int family, int type)
{
    ConnRowReader reader(platform);
    rows.clear();
    // On a failure the tables read before it still give their rows.
    const int result = reader.read(family, type);
    appendRows(reader, rows);
    return result;
}
