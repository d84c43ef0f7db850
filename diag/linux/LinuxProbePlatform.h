#pragma once

#include "ProbePlatform.h"

/// Ping and traceroute on Linux sockets.
class LinuxProbePlatform : public ProbePlatform
{
public:
    int resolve(const QString& host, QHostAddress& address, QString& error) override;
    int echo(const QHostAddress& target, int payloadSize, int timeoutMs, const IdleHook& idle, EchoResult& result,
             QString& error) override;
    int trace(const QHostAddress& target, const TraceLimits& limits, const IdleHook& idle,
              const std::function<void(int hopIndex, const TraceHop& hop)>& onHop, QString& error) override;
};
