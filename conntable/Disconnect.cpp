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

// Destroys the rows the filter picks out of one family's table; a failing table or a refused
// deletion ends silently, but a deletion refused for lack of rights is noted in lackedRights.
template <typename Pick> int destroyWhere(DisconnectPlatform& platform, bool ipv6, bool* lackedRights, Pick pick)
{
    std::vector<TcpSocketEntry> rows;
    if (platform.tcpTable(ipv6, rows) != 0)
        return 0;
    int cut = 0;
    for (const TcpSocketEntry& row : rows) {
        // A listening socket is no connection: cutting it would stop the server instead.
        if (row.state == TcpStateListen || !pick(row))
            continue;
        const int error = platform.destroy(row);
        if (error == 0)
            ++cut;
        else if (lackedRights && forLackOfRights(error))
            *lackedRights = true;
    }
    return cut;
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

bool DisconnectRemoteIP(DisconnectPlatform& platform, const QString& text, int* cut, bool* lackedRights)
{
    if (lackedRights)
        *lackedRights = false;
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
    }
    int count = 0;
    if (haveV4)
        count += destroyWhere(platform, false, lackedRights,
                              [&](const TcpSocketEntry& r) { return std::memcmp(r.remoteAddr.data(), &v4, 4) == 0; });
    count += destroyWhere(platform, true, lackedRights, [&](const TcpSocketEntry& r) { return r.remoteAddr == v6; });
    if (cut)
        *cut = count;
    return true;
}

int DisconnectProcess(DisconnectPlatform& platform, uint32_t pid, bool* lackedRights)
{
    if (lackedRights)
        *lackedRights = false;
    if (pid == 0)
        return 0;
    QSet<uint64_t> inodes;
    if (const int error = platform.processSockets(pid, inodes); error != 0) {
        if (lackedRights && forLackOfRights(error))
            *lackedRights = true;
        return 0;
    }
    if (inodes.isEmpty())
        return 0;
    auto owned = [&](const TcpSocketEntry& r) { return r.inode != 0 && inodes.contains(r.inode); };
    return destroyWhere(platform, false, lackedRights, owned) + destroyWhere(platform, true, lackedRights, owned);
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
