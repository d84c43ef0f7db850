#pragma once

class ConnPlatform;
class DisconnectPlatform;
class ProcessPlatform;
class SockDestroyListener;

/**
 * @brief The operating-system layers the windows and commands work through. The composition root (the
 * program's entry, the window's entry, a test) makes them and hands them in; nothing finds them on its own.
 */
struct Platforms
{
    ConnPlatform& conns;
    ProcessPlatform& processes;
    DisconnectPlatform& disconnect;
    SockDestroyListener* destroyListener = nullptr; ///< optional: without it short connections are not shown
};
