#pragma once

#include <QStringList>

/**
 * @brief Whether the arguments ask for a command other than the snapshot, help or version (--dns, --ping,
 * --traceroute, --geo, --scan, --whois): those need the network engines, which the program loads only then.
 */
bool IsOtherCommandLine(const QStringList& arguments);
