#pragma once

#include "FakeConnPlatform.h"
#include "FakeDisconnectPlatform.h"
#include "FakeProcessPlatform.h"
#include "FakeSockDestroyListener.h"
#include "Platforms.h"

/// One fake of every platform, handed to a window or command under test as its Platforms.
struct FakePlatforms
{
    FakeConnPlatform conns;
    FakeProcessPlatform processes;
    FakeDisconnectPlatform disconnect;
    FakeSockDestroyListener destroyListener;

    Platforms platforms() { return Platforms{conns, processes, disconnect, &destroyListener}; }
};
