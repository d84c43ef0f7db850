#pragma once

#include "FakeConnPlatform.h"
#include "FakeDisconnectPlatform.h"
#include "FakeLocalAddresses.h"
#include "FakeProcessPlatform.h"
#include "FakeScanPlatform.h"
#include "FakeSockDestroyListener.h"
#include "Platforms.h"

/// One fake of every platform, handed to a window or command under test as its Platforms.
struct FakePlatforms
{
    FakeConnPlatform conns;
    FakeProcessPlatform processes;
    FakeDisconnectPlatform disconnect;
    FakeScanPlatform scan;
    FakeSockDestroyListener destroyListener;
    FakeLocalAddresses localAddresses;

    Platforms platforms()
    {
        return Platforms{conns, processes, disconnect, nullptr, nullptr, &scan, &destroyListener, &localAddresses};
    }
};
