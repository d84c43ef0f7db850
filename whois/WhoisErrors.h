#pragma once

#include <QString>

/** @brief The whois error code (socket error numbering, 10000 and up) for a Linux errno value. */
quint16 WhoisErrorFromErrno(int errnoValue);

/** @brief The whois error code for a resolver failure (getaddrinfo's EAI_ codes); 11001 for an unknown one. */
quint16 WhoisErrorFromResolver(int resolverError);

/** @brief The text of a whois error code ("Connection refused" for 10061); "Not a Winsocket error" when unknown. */
QString WhoisErrorText(quint16 code);
