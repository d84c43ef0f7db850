#pragma once

#include "ScanPlatform.h"

#include <memory>

/** @brief The Linux probes: the system resolver and non-blocking sockets. */
std::unique_ptr<ScanPlatform> MakeLinuxScanPlatform();
