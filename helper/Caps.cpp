#include "Caps.h"

#include "linux/HelperProtocol.h"

#include <cerrno>
#include <cstring>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int kNeeded[] = {CAP_DAC_READ_SEARCH, CAP_SYS_PTRACE, CAP_KILL, CAP_NET_ADMIN};

struct CapSets
{
    uint64_t effective = 0, permitted = 0, inheritable = 0;
};

// The raw calls: they act on the calling thread only, which is what raising around one call wants.
bool getCaps(CapSets& s)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    s.effective = uint64_t(data[1].effective) << 32 | data[0].effective;
    s.permitted = uint64_t(data[1].permitted) << 32 | data[0].permitted;
    s.inheritable = uint64_t(data[1].inheritable) << 32 | data[0].inheritable;
    return true;
}

bool setCaps(const CapSets& s)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    data[0] = {uint32_t(s.effective), uint32_t(s.permitted), uint32_t(s.inheritable)};
    data[1] = {uint32_t(s.effective >> 32), uint32_t(s.permitted >> 32), uint32_t(s.inheritable >> 32)};
    return syscall(SYS_capset, &header, data) == 0;
}

constexpr uint64_t bit(int cap)
{
    return uint64_t(1) << cap;
}

uint64_t neededMask()
{
    uint64_t m = 0;
    for (int c : kNeeded)
        m |= bit(c);
    return m;
}

} // namespace

bool DropToHelperCapabilities(std::string& why)
{
    // Started through pkexec the helper is root: it must not leave a core file, nor let its memory be read.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    CapSets now;
    if (!getCaps(now)) {
        why = std::string("cannot read capabilities: ") + std::strerror(errno);
        return false;
    }
    // The bounding set needs CAP_SETPCAP to be cut; as root it is there, with file capabilities it is not
    // (and then the permitted set below already holds the four at most).
    if (now.permitted & bit(CAP_SETPCAP)) {
        CapSets withSetpcap = now;
        withSetpcap.effective |= bit(CAP_SETPCAP);
        setCaps(withSetpcap);
        for (int c = 0; c <= CAP_LAST_CAP; ++c)
            if (!(neededMask() & bit(c)))
                prctl(PR_CAPBSET_DROP, c, 0, 0, 0);
    }
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    const CapSets kept{0, now.permitted & neededMask(), 0};
    if (!setCaps(kept)) {
        why = std::string("cannot drop capabilities: ") + std::strerror(errno);
        return false;
    }
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        why = std::string("cannot forbid new privileges: ") + std::strerror(errno);
        return false;
    }
    CapSets after;
    if (!getCaps(after) || (after.permitted & ~neededMask()) != 0 || after.effective != 0 || after.inheritable != 0) {
        why = "capabilities beyond the four remain";
        return false;
    }
    return true;
}

uint32_t HeldCapabilities()
{
    using namespace helperproto;
    CapSets s;
    if (!getCaps(s))
        return 0;
    uint32_t held = 0;
    if (s.permitted & bit(CAP_DAC_READ_SEARCH))
        held |= CapDacReadSearch;
    if (s.permitted & bit(CAP_SYS_PTRACE))
        held |= CapSysPtrace;
    if (s.permitted & bit(CAP_KILL))
        held |= CapKill;
    if (s.permitted & bit(CAP_NET_ADMIN))
        held |= CapNetAdmin;
    return held;
}

RaisedCapabilities::RaisedCapabilities(std::initializer_list<int> caps)
{
    CapSets s;
    if (!getCaps(s))
        return;
    for (int c : caps)
        s.effective |= bit(c) & s.permitted;
    setCaps(s); // a capability not held stays off, and the call it was for fails as it would without
}

RaisedCapabilities::~RaisedCapabilities()
{
    CapSets s;
    if (getCaps(s)) {
        s.effective = 0;
        setCaps(s);
    }
}
