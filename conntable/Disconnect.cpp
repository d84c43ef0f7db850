#include "Disconnect.h"

#include "DisconnectPlatform.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr std::array<uint8_t, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

bool isMapped(const std::array<uint8_t, 16>& addr)
{
    return std::memcmp(addr.data(), kMappedPrefix.data(), kMappedPrefix.size()) == 0;
}

// inet_pton stops at a NUL, so a text with one inside must not reach it.
QByteArray addressBytes(const QString& text)
{
    if (text.isEmpty() || text.contains(QChar(0)))
        return {};
    return text.toLatin1();
}

bool TextToIPv6(const QString& text, std::array<uint8_t, 16>& addr)
{
    const QByteArray bytes = addressBytes(text);
    return !bytes.isEmpty() && inet_pton(AF_INET6, bytes.constData(), addr.data()) == 1;
}

// A refusal the privileged helper could lift.
bool forLackOfRights(int error)
{
    return error == EPERM || error == EACCES;
}

// Appends the connections the filter picks out of one family's table; a failing table adds none.
template <typename Pick> void collectWhere(DisconnectPlatform& platform, bool ipv6, std::vector<TcpSocketEntry>& out,
                                          Pick pick)
{
    std::vector<TcpSocketEntry> rows;
    if (platform.tcpTable(ipv6, rows) != 0)
        return;
    for (const TcpSocketEntry& row : rows)
        // A listening socket is no connection: cutting it would stop the server instead.
        if (row.state != TcpStateListen && pick(row))
            out.push_back(row);
}

} // namespace

bool TextToIPv4(const QString& text, uint32_t& addr)
{
    const QByteArray bytes = addressBytes(text);
    in_addr parsed{};
    if (bytes.isEmpty() || inet_pton(AF_INET, bytes.constData(), &parsed) != 1)
        return false;
    addr = parsed.s_addr;
    return true;
}

bool ConnectionsToRemoteIP(DisconnectPlatform& platform, const QString& text, std::vector<TcpSocketEntry>& out)
{
    out.clear();
    uint32_t v4 = 0;
    bool haveV4 = TextToIPv4(text, v4);
    std::array<uint8_t, 16> v6{};
    if (!haveV4) {
        if (!TextToIPv6(text, v6))
            return false;
        // An IPv4-mapped address names an IPv4 peer: cut it on both kinds of socket.
        if (isMapped(v6)) {
            std::memcpy(&v4, v6.data() + 12, 4);
            haveV4 = true;
        }
    }
    if (haveV4) {
        std::memcpy(v6.data(), kMappedPrefix.data(), kMappedPrefix.size());
        std::memcpy(v6.data() + 12, &v4, 4);
        collectWhere(platform, false, out,
                     [&](const TcpSocketEntry& r) { return std::memcmp(r.remoteAddr.data(), &v4, 4) == 0; });
    }
    collectWhere(platform, true, out, [&](const TcpSocketEntry& r) { return r.remoteAddr == v6; });
    return true;
}

bool ConnectionsOfProcess(DisconnectPlatform& platform, uint32_t pid, std::vector<TcpSocketEntry>& out,
                          bool* lackedRights)
{
    out.clear();
    if (lackedRights)
        *lackedRights = false;
    if (pid == 0)
        return true;
    QSet<uint64_t> inodes;
    if (const int error = platform.processSockets(pid, inodes); error != 0) {
        if (lackedRights && forLackOfRights(error))
            *lackedRights = true;
        return false;
    }
    if (inodes.isEmpty())
        return true;
    auto owned = [&](const TcpSocketEntry& r) { return r.inode != 0 && inodes.contains(r.inode); };
    collectWhere(platform, false, out, owned);
    collectWhere(platform, true, out, owned);
    return true;
}

int CutConnections(DisconnectPlatform& platform, const std::vector<TcpSocketEntry>& connections, bool* lackedRights)
{
    int cut = 0;
    for (const TcpSocketEntry& row : connections) {
        const int error = platform.destroy(row);
        if (error == 0)
            ++cut;
        else if (lackedRights && forLackOfRights(error))
            *lackedRights = true;
    }
    return cut;
}

bool DisconnectRemoteIP(DisconnectPlatform& platform, const QString& text, int* cut, bool* lackedRights)
{
    if (lackedRights)
        *lackedRights = false;
    std::vector<TcpSocketEntry> connections;
    if (!ConnectionsToRemoteIP(platform, text, connections))
        return false;
    const int count = CutConnections(platform, connections, lackedRights);
    if (cut)
        *cut = count;
    return true;
}

int DisconnectProcess(DisconnectPlatform& platform, uint32_t pid, bool* lackedRights)
{
    std::vector<TcpSocketEntry> connections;
    ConnectionsOfProcess(platform, pid, connections, lackedRights);
    bool refused = false;
    const int cut = CutConnections(platform, connections, &refused);
    if (lackedRights && refused)
        *lackedRights = true;
    return cut;
}

bool DeleteTcpConnection(DisconnectPlatform& platform, uint32_t localAddr, uint32_t remoteAddr, uint16_t localPort,
                         uint16_t remotePort)
{
    TcpSocketEntry entry;
    std::memcpy(entry.localAddr.data(), &localAddr, 4);
    std::memcpy(entry.remoteAddr.data(), &remoteAddr, 4);
    entry.localPort = localPort;
    entry.remotePort = remotePort;
    return platform.destroy(entry) == 0;
}
