#pragma once

#include "LocalAddressPlatform.h"

#include <arpa/inet.h>

#include <QStringList>

/// Interface addresses as a test lists them ("fe80::1%2" carries a scope); error fails the read.
class FakeLocalAddresses : public LocalAddressPlatform
{
public:
    QStringList addresses;
    int error = 0;
    int reads = 0;

    int interfaceAddresses(std::vector<TSockAddr>& out) override
    {
        ++reads;
        out.clear();
        if (error)
            return error;
        for (const QString& text : addresses) {
            uint8_t bytes[16];
            const QByteArray address = text.section(QLatin1Char('%'), 0, 0).toLatin1();
            if (inet_pton(AF_INET, address.constData(), bytes) == 1)
                out.push_back(TSockAddr::fromIPv4(bytes));
            else if (inet_pton(AF_INET6, address.constData(), bytes) == 1)
                out.push_back(TSockAddr::fromIPv6(bytes, text.section(QLatin1Char('%'), 1).toUInt()));
        }
        return 0;
    }
};
