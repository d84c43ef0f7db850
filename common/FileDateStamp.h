#pragma once

#include <QDateTime>

/**
 * @brief A date-time as local time packed in the MS-DOS (FAT) file date-time format, read as a signed
 * 32-bit integer: negative from 2044 on, 0 for a year before 1980 or after 2107.
 */
qint32 FileDateStamp(const QDateTime& time);
