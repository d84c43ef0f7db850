// The machine's own addresses from the interfaces: loopback's are there, with no name server asked.
#include "MonitorTexts.h"
#include "linux/LinuxLocalAddresses.h"

#include <gtest/gtest.h>

TEST(LocalAddresses, InterfacesGiveLoopback)
{
    LinuxLocalAddresses platform;
    std::vector<TSockAddr> addresses;
    ASSERT_EQ(platform.interfaceAddresses(addresses), 0);
    QStringList texts;
    for (const TSockAddr& a : addresses) {
        EXPECT_TRUE(a.family == AfIPv4 || a.family == AfIPv6);
        texts << QText(AddrToText(a));
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("127.0.0.1"))) << texts.join(QLatin1Char(' ')).toStdString();
}
