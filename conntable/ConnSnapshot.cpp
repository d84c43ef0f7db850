#include "ConnSnapshot.h"

#include "CommonFunctions.h"
#include "ConnPlatform.h"
#include "PortNames.h"

#include <QHash>

#include <cstring>

const std::array<QString, 13> ConnStateNames = {
    QString(),
    QStringLiteral("closed"),
    QStringLiteral("listening"),
    QStringLiteral("syn_sent"),
    QStringLiteral("syn_rcvd"),
    QStringLiteral("established"),
    QStringLiteral("fin_wait1"),
    QStringLiteral("fin_wait2"),
    QStringLiteral("close_wait"),
    QStringLiteral("closing"),
    QStringLiteral("last_ack"),
    QStringLiteral("time_wait"),
    QStringLiteral("delete_tcb"),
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

QString AddrToText(const TSockAddr& addr)
{
    if (addr.family != AfIPv6) {
        const uint8_t* b = addr.ipv4Bytes();
        char buf[16];
        const int n = std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
        return QString::fromLatin1(buf, n);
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
    char buf[48];
    int n = 0;
    for (int i = 0; i < 8; ++i) {
        if (i == bestStart) {
            buf[n++] = ':';
            if (i == 0)
                buf[n++] = ':';
            i += bestLen - 1;
            continue;
        }
        n += std::snprintf(buf + n, sizeof buf - size_t(n), "%x", groups[i]);
        if (i < 7)
            buf[n++] = ':';
    }
    return QString::fromLatin1(buf, n);
}

bool LoadIpHelper()
{
    return CurrentConnPlatform().load();
}

namespace {

// Several rows share a port or an owner: the texts are made once per build.
class TextCache
{
public:
    const QString& portText(int port)
    {
        auto it = m_ports.constFind(port);
        if (it == m_ports.cend())
            it = m_ports.insert(port, PortServiceName(port).toLower());
        return *it;
    }

    const QString& ownerText(ConnPlatform& platform, uint32_t pid)
    {
        auto it = m_owners.constFind(pid);
        if (it == m_owners.cend()) {
            QString path;
            const int rc = platform.ownerPath(pid, path);
            it = m_owners.insert(pid, rc == 0 ? path : QStringLiteral("Err: ") + SysErrorText(rc));
        }
        return *it;
    }

private:
    QHash<int, QString> m_ports;
    QHash<uint32_t, QString> m_owners;
};

bool isZero(const std::array<uint8_t, 16>& a, int len)
{
    for (int i = 0; i < len; ++i)
        if (a[size_t(i)] != 0)
            return false;
    return true;
}

int addPass(TConnRows& rows, ConnPlatform& platform, EndpointTable which, TextCache& texts)
{
    std::vector<RawEndpoint> raw;
    const int rc = platform.table(which, raw);
    if (rc != 0)
        return rc;
    const bool tcp = which == EndpointTable::Tcp4 || which == EndpointTable::Tcp6;
    const bool v6 = which == EndpointTable::Tcp6 || which == EndpointTable::Udp6;
    const QString protocol = QLatin1String(tcp ? (v6 ? "TCP6" : "TCP") : (v6 ? "UDP6" : "UDP"));
    rows.reserve(rows.size() + raw.size());
    for (const RawEndpoint& r : raw) {
        TConnInfo& c = rows.emplace_back();
        c.Protocol = protocol;
        c.LocSockAddr = v6 ? TSockAddr::fromIPv6(r.localAddr.data(), r.localScope) : TSockAddr::fromIPv4(r.localAddr.data());
        c.LocalAddr = AddrToText(c.LocSockAddr);
        c.LocalPort = r.localPort;
        c.LocalPortDesc = texts.portText(c.LocalPort);
        if (tcp) {
            c.State = r.state;
            c.RemSockAddr =
                v6 ? TSockAddr::fromIPv6(r.remoteAddr.data(), r.remoteScope) : TSockAddr::fromIPv4(r.remoteAddr.data());
            c.RemoteAddr = AddrToText(c.RemSockAddr);
            // An unspecified remote address has no port, in either family.
            c.RemotePort = isZero(r.remoteAddr, v6 ? 16 : 4) ? 0 : r.remotePort;
            c.RemotePortDesc = texts.portText(c.RemotePort);
        } else {
            c.State = -1;
        }
        c.CreateDT = r.created;
        c.ProcessID = r.pid;
        if (r.pid != 0)
            c.ProcName = texts.ownerText(platform, r.pid);
    }
    return 0;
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

int addProtocol(TConnRows& rows, int family, size_t start, EndpointTable v4, EndpointTable v6)
{
    ConnPlatform& platform = CurrentConnPlatform();
    SnapshotScope scope(platform);
    if (!platform.load())
        return ErrNotSupported;
    if (start == 0)
        rows.clear();
    TextCache texts;
    int result = ErrNotSupported; // an unknown family reads no table
    if (family == AfAny || family == AfIPv4) {
        result = addPass(rows, platform, v4, texts);
        if (result != 0)
            return result;
    }
    if (family == AfAny || family == AfIPv6)
        result = addPass(rows, platform, v6, texts);
    return result;
}

} // namespace

int AddTcpConnRows(TConnRows& rows, int family, size_t start)
{
    return addProtocol(rows, family, start, EndpointTable::Tcp4, EndpointTable::Tcp6);
}

int AddUdpConnRows(TConnRows& rows, int family, size_t start)
{
    return addProtocol(rows, family, start, EndpointTable::Udp4, EndpointTable::Udp6);
}

int BuildConnRows(TConnRows& rows, int family, int type)
{
    SnapshotScope scope(CurrentConnPlatform());
    rows.clear();
    int result = ErrNotSupported;
    if (type == ConnTypeAll || type == ConnTypeTcp) {
        result = AddTcpConnRows(rows, family, 0);
        if (result != 0)
            return result;
    }
    if (type == ConnTypeTcp)
        return result;
    if (type == ConnTypeAll || type == ConnTypeUdp)
        return AddUdpConnRows(rows, family, rows.size());
    return ErrNotSupported;
}
