#pragma once

#include "ConnInfo.h"

#include <vector>

/**
 * @brief The machine's own addresses, read from its network interfaces: no name server is asked, so an
 * offline machine has them too.
 */
class LocalAddressPlatform
{
public:
    virtual ~LocalAddressPlatform() = default;

    /** @brief The IPv4 and IPv6 addresses of the interfaces that are up, in the system's order; 0 or an errno value. */
    virtual int interfaceAddresses(std::vector<TSockAddr>& addresses) = 0;
};
