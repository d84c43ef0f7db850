#include "TProbeTraceRoute.h"

void TProbeTraceRoute::TraceTo(const QString& host)
{
    QHostAddress address;
    QString error;
    int code = m_platform.resolve(host, address, error);
    if (code != 0)
        throw EProbeTraceRoute(code, error);
    const TraceLimits limits{m_hopLimit, m_hopTimeout * 1000, m_timeout * 1000};
    code = m_platform.trace(address, limits, Idle,
                            [this](int hopIndex, const TraceHop& hop) {
                                if (OnHop)
                                    OnHop(*this, hopIndex, hop.address, hop.timeMs < 0 ? -1 : hop.timeMs);
                            },
                            error);
    if (code != 0)
        throw EProbeTraceRoute(code, error);
}
