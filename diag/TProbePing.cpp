#include "TProbePing.h"

void TProbePing::PingHost(const QString& host)
{
    m_remoteHost = host;
    m_responseTime = -1;
    m_responseSource.clear();
    QHostAddress address;
    QString error;
    int code = m_platform.resolve(host, address, error);
    if (code != 0)
        throw EProbePing(code, error);
    EchoResult result;
    code = m_platform.echo(address, m_packetSize, m_timeout * 1000, Idle, result, error);
    if (code != 0)
        throw EProbePing(code, error);
    if (result.answered) {
        m_responseTime = result.timeMs;
        m_responseSource = result.source;
    }
}
