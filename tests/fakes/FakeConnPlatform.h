#pragma once

#include "ConnPlatform.h"

#include <QHash>
#include <QString>

#include <functional>
#include <map>

/// Endpoint tables and owners as a test sets them; a table can be made to fail with a code.
class FakeConnPlatform : public ConnPlatform
{
public:
    bool available = true;
    std::map<EndpointTable, std::vector<RawEndpoint>> tables;
    std::map<EndpointTable, int> failures; ///< table -> error code it answers with
    QHash<uint32_t, QString> paths;        ///< pid -> executable path
    QHash<uint32_t, int> pathErrors;       ///< pid -> errno of the owner query
    int snapshots = 0;                     ///< outermost snapshots taken
    int depth = 0;
    std::function<void()> beforeTable; ///< runs on the calling thread before each table is read (a test's gate)

    bool load() override { return available; }
    int table(EndpointTable which, std::vector<RawEndpoint>& rows) override
    {
        rows.clear();
        if (beforeTable)
            beforeTable();
        if (auto f = failures.find(which); f != failures.end())
            return f->second;
        if (auto t = tables.find(which); t != tables.end())
            rows = t->second;
        if (!trafficWanted()) // the figures come only when asked for, as from the kernel
            for (RawEndpoint& r : rows)
                r.traffic = TrafficSlot();
        return 0;
    }
    int ownerPath(uint32_t pid, std::string& path) override
    {
        if (pathErrors.contains(pid))
            return pathErrors.value(pid);
        path = paths.value(pid).toStdString();
        return 0;
    }
    void beginSnapshot() override
    {
        if (depth++ == 0)
            ++snapshots;
    }
    void endSnapshot() override { --depth; }

    /** @brief An endpoint from address texts (IPv4 dotted or IPv6 hex) and ports. */
    static RawEndpoint endpoint(const char* local, uint16_t lport, const char* remote, uint16_t rport, int state,
                                uint32_t pid);
};

#include <arpa/inet.h>
#include <cstring>

inline RawEndpoint FakeConnPlatform::endpoint(const char* local, uint16_t lport, const char* remote, uint16_t rport,
                                              int state, uint32_t pid)
{
    RawEndpoint r;
    auto put = [](const char* text, std::array<uint8_t, 16>& out) {
        if (std::strchr(text, ':'))
            inet_pton(AF_INET6, text, out.data());
        else
            inet_pton(AF_INET, text, out.data());
    };
    put(local, r.localAddr);
    put(remote, r.remoteAddr);
    r.localPort = lport;
    r.remotePort = rport;
    r.state = state;
    r.pid = pid;
    return r;
}
