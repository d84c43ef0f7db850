#include "LinuxConnPlatform.h"

bool LinuxConnPlatform::load() { return false; }
int LinuxConnPlatform::table(EndpointTable, std::vector<RawEndpoint>&) { return 50; }
int LinuxConnPlatform::ownerPath(uint32_t, QString&) { return 50; }
double LinuxConnPlatform::createTime(EndpointTable, const RawEndpoint&) { return 0; }

namespace {
ConnPlatform* g_platform = nullptr;
}

ConnPlatform& DefaultConnPlatform()
{
    static LinuxConnPlatform platform;
    return platform;
}

void SetConnPlatform(ConnPlatform* platform)
{
    g_platform = platform;
}

ConnPlatform& CurrentConnPlatform()
{
    return g_platform ? *g_platform : DefaultConnPlatform();
}
