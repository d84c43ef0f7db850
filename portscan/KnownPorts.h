#pragma once

#include <QString>
#include <QStringList>

/** @brief The description of a well-known TCP port, beginning with a blank; empty for any other port. */
QString KnownPortDescription(int port);

/** @brief The items of the known-ports drop-down: the empty item, then one item per listed port. */
const QStringList& KnownPortsListItems();

/** @brief The port number at the start of a drop-down item (text before its first "-"); 0 when none. */
int KnownPortsItemPort(const QString& item);
