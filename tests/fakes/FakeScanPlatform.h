#pragma once

#include "LinuxScanPlatform.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <memory>

/// Real sockets with a resolver of the test's own, so no test asks this machine's resolver.
class FakeScanPlatform : public ScanPlatform
{
public:
    QHash<QString, QString> names; ///< host name -> dotted address; other names do not resolve
    QStringList resolved;          ///< every host asked for, in order
    int maxSocketsValue = 0;       ///< 0: the real limit
    int openLimit = 0;             ///< above 0: more probe sockets than this at once fail with EMFILE
    int startErrno = 0;            ///< above 0: every probe fails to start with this error
    int mostOpen = 0;              ///< the most probe sockets open at once

    bool resolveIPv4(const QString& host, uint32_t& address) override
    {
        resolved << host;
        const QString dotted = names.value(host, host);
        // Only dotted addresses and the names above; never the system resolver.
        const QStringList parts = dotted.split(QLatin1Char('.'));
        if (parts.size() != 4)
            return false;
        uint8_t bytes[4];
        for (int i = 0; i < 4; ++i) {
            bool ok = false;
            const uint v = parts[i].toUInt(&ok);
            if (!ok || v > 255)
                return false;
            bytes[i] = uint8_t(v);
        }
        std::memcpy(&address, bytes, 4);
        return true;
    }
    int startConnect(uint32_t address, uint16_t port, ProbeState& state, int& error) override
    {
        if (startErrno > 0 || (openLimit > 0 && m_open >= openLimit)) {
            state = ProbeState::Failed;
            error = startErrno > 0 ? startErrno : EMFILE;
            return -1;
        }
        const int socket = m_real->startConnect(address, port, state, error);
        if (socket >= 0)
            mostOpen = std::max(mostOpen, ++m_open);
        return socket;
    }
    void waitConnects(const std::vector<int>& sockets, std::vector<char>& done, int timeoutMs) override
    {
        m_real->waitConnects(sockets, done, timeoutMs);
    }
    ProbeState connectOutcome(int socket) override { return m_real->connectOutcome(socket); }
    void closeSocket(int socket) override
    {
        --m_open;
        m_real->closeSocket(socket);
    }
    int maxSockets() override { return maxSocketsValue > 0 ? maxSocketsValue : m_real->maxSockets(); }

private:
    std::unique_ptr<ScanPlatform> m_real = MakeLinuxScanPlatform();
    int m_open = 0;
};
