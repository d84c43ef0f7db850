#pragma once

#include <QIcon>
#include <QString>

/** @brief The icon of a command: the desktop theme's fitting icon, else our own drawing. */
QIcon LinkwatchIcon(const QString& name);

/** @brief The names of all command icons. */
const QStringList& LinkwatchIconNames();
