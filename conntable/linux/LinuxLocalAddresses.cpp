#include "LinuxLocalAddresses.h"

#include <cerrno>

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

static_assert(AfIPv4 == AF_INET && AfIPv6 == AF_INET6, "the address-family codes are the system's");

int LinuxLocalAddresses::interfaceAddresses(std::vector<TSockAddr>& addresses)
{
    addresses.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return errno != 0 ? errno : EIO;
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || !(a->ifa_flags & IFF_UP))
            continue;
        if (a->ifa_addr->sa_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
            addresses.push_back(TSockAddr::fromIPv4(reinterpret_cast<const uint8_t*>(&in->sin_addr)));
        } else if (a->ifa_addr->sa_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
            addresses.push_back(TSockAddr::fromIPv6(in6->sin6_addr.s6_addr, in6->sin6_scope_id));
        }
    }
    freeifaddrs(list);
    return 0;
}
