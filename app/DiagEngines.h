#pragma once

class DnsProbe;
class ProbePlatform;

/// The diagnostics' engines the composition root hands to the main window.
struct DiagEngines
{
    ProbePlatform* probes = nullptr; ///< ping and traceroute sockets; nullptr: the window makes the Linux ones
    DnsProbe* dns = nullptr;         ///< DNS record query engine; nullptr: "DNS Record Query" stays unavailable
};
