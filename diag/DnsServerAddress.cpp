#include "DnsServerAddress.h"

#include <QtGlobal>

namespace {

bool parsePort(const QString& text, quint16& port)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    if (!ok || value == 0 || value > 65535 || text.startsWith(QLatin1Char('+')))
        return false;
    port = quint16(value);
    return true;
}

} // namespace

bool ParseDnsServerAddress(const QString& text, DnsServerAddress& server, QString* error)
{
    const QString t = text.trimmed();
    QString host = t;
    QString portText;
    if (t.startsWith(QLatin1Char('['))) {
        const qsizetype close = t.indexOf(QLatin1Char(']'));
        if (close < 0 || (close + 1 < t.size() && t.at(close + 1) != QLatin1Char(':'))) {
            if (error)
                *error = QStringLiteral("'%1' is not an address with an optional port").arg(text);
            return false;
        }
        host = t.mid(1, close - 1);
        if (close + 1 < t.size())
            portText = t.mid(close + 2);
        else
            portText = QString();
        if (close + 1 < t.size() && portText.isEmpty()) {
            if (error)
                *error = QStringLiteral("'%1' has no port after the colon").arg(text);
            return false;
        }
    } else if (t.count(QLatin1Char(':')) == 1) {
        // One colon: IPv4 address and port. More colons: a bare IPv6 address.
        const qsizetype colon = t.indexOf(QLatin1Char(':'));
        host = t.left(colon);
        portText = t.mid(colon + 1);
    }
    DnsServerAddress parsed;
    // QHostAddress also takes scope ids ("fe80::1%eth0"), which a link-local server needs.
    if (host.isEmpty() || !parsed.address.setAddress(host) ||
        (t.startsWith(QLatin1Char('[')) && parsed.address.protocol() != QAbstractSocket::IPv6Protocol)) {
        if (error)
            *error = QStringLiteral("'%1' is not an IPv4 or IPv6 address").arg(host.isEmpty() ? text : host);
        return false;
    }
    if (!portText.isNull() && !parsePort(portText, parsed.port)) {
        if (error)
            *error = QStringLiteral("'%1' is not a port number from 1 to 65535").arg(portText);
        return false;
    }
    server = parsed;
    return true;
}

QString DnsServerAddressText(const DnsServerAddress& server)
{
    if (server.address.protocol() == QAbstractSocket::IPv6Protocol)
        return QStringLiteral("[%1]:%2").arg(server.address.toString()).arg(server.port);
    return QStringLiteral("%1:%2").arg(server.address.toString()).arg(server.port);
}

QString DefaultDNSServer()
{
    const QString fromEnvironment = qEnvironmentVariable("LINKWATCH_DNS_SERVER").trimmed();
    return fromEnvironment.isEmpty() ? QStringLiteral("8.8.8.8") : fromEnvironment;
}

QString DnsServerToAsk(const QString& configured)
{
    return configured.trimmed() == QLatin1String("8.8.8.8") ? DefaultDNSServer() : configured;
}
