#pragma once

#include "ConnPlatform.h"

/// Endpoint tables from the kernel's sock_diag netlink dumps, /proc/net as fallback, owners from /proc.
class LinuxConnPlatform final : public ConnPlatform
{
public:
    bool load() override;
    int table(EndpointTable which, std::vector<RawEndpoint>& rows) override;
    int ownerPath(uint32_t pid, QString& path) override;
    double createTime(EndpointTable which, const RawEndpoint& row) override;
};
