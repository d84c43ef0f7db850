#pragma once

#include <QString>
#include <QStringList>

/** @brief The whois service's TCP port. */
constexpr quint16 WhoisPort = 43;

/** @brief The root registry's whois server: names that match no table row go there. */
inline const QString WhoisRootServer = QStringLiteral("whois.iana.org");
/** @brief The American regional registry's whois server: numeric addresses go there. */
inline const QString WhoisAddressServer = QStringLiteral("whois.arin.net");
/** @brief The European regional registry's whois server, the client's default Host. */
inline const QString WhoisDefaultHost = QStringLiteral("whois.ripe.net");

/**
 * @brief The 233-row server table: "??" (root registry), three "00" rows (regional registries), then
 * lower-case domain suffixes, each as key, one blank, server host name.
 */
const QStringList& DefaultWhoisServers();
