#pragma once

#include <QHostAddress>
#include <QString>

/** @brief A DNS server: an IPv4 or IPv6 address and a port. */
struct DnsServerAddress
{
    QHostAddress address;
    quint16 port = 53;
};

/**
 * @brief Reads a server text: "192.0.2.1", "192.0.2.1:5353", "2001:db8::1", "[2001:db8::1]:5353" (port 53 when
 * none is given). Returns false with a reason in `error` for anything else, host names included.
 */
bool ParseDnsServerAddress(const QString& text, DnsServerAddress& server, QString* error);

/** @brief The text of a server as the user writes it ("192.0.2.1:53", "[::1]:5353"). */
QString DnsServerAddressText(const DnsServerAddress& server);

/** @brief The server of the DNS record query: LINKWATCH_DNS_SERVER when it is set and not empty, else "8.8.8.8". */
QString DefaultDNSServer();

/** @brief The server to ask for a configured one: the public "8.8.8.8" is replaced by LINKWATCH_DNS_SERVER when
 * that is set, so machines without it and tests reach a server of their own. */
QString DnsServerToAsk(const QString& configured);
