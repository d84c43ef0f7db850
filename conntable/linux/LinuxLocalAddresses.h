#pragma once

#include "LocalAddressPlatform.h"

/// The interfaces' addresses through getifaddrs(3).
class LinuxLocalAddresses final : public LocalAddressPlatform
{
public:
    int interfaceAddresses(std::vector<TSockAddr>& addresses) override;
};
