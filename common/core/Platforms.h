#pragma once

class ConnPlatform;
class DisconnectPlatform;
class DnsProbe;
class HelperClient;
class LocalAddressPlatform;
class ProbePlatform;
class ProcessPlatform;
class ScanPlatform;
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
    ProbePlatform* probes = nullptr; ///< ping and traceroute sockets; without them Ping and Traceroute are unavailable
    DnsProbe* dns = nullptr;         ///< DNS record query engine; without it DNS Record Query is unavailable
    ScanPlatform* scan = nullptr;    ///< the port scanner's probes; port scans need it
    SockDestroyListener* destroyListener = nullptr; ///< optional: without it short connections are not shown
    LocalAddressPlatform* localAddresses = nullptr; ///< the machine's own addresses; without it their lists stay empty
    HelperClient* helper = nullptr; ///< the privileged helper the platforms above use; none: this user's rights only
};
