#pragma once

#include "CoreErrors.h"

#include <QDateTime>
#include <QString>

/** @brief The leading decimal number of a text: blanks skipped, digits up to the first other character; 0 if none. */
qint64 LeadingNumber(const QString& text);

/** @brief The system's message for an error code, trailing blanks, control characters and full stops removed. */
QString SysErrorText(int code);

/** @brief Removes trailing blanks, control characters and full stops. */
QString TrimMessageTail(const QString& text);

/** @brief @p text without the blanks and control characters (code points up to space) at both ends. */
QString trimControls(const QString& text);

/**
 * @brief A file name proposed from a text the user typed (a query, a host) and a fixed @p ending: "/" and control
 * characters (C0, DEL and C1) become "_", so the name stays in its folder, and the text is shortened (never the ending) so that the
 * whole name keeps within the 255 bytes a file name may have.
 */
QString ProposedFileName(const QString& text, const QString& ending);

/// Process-wide number and date formats, fixed once at start-up.
struct FormatSettings
{
    QChar thousandSeparator = QChar(0x00A0);
    QChar decimalSeparator = QLatin1Char('.');
    QChar dateSeparator = QLatin1Char('.');
    QString shortDateFormat = QStringLiteral("dd.MM.yyyy");
    QString longDateFormat = QStringLiteral("dd MMMM yyyy");
};

/** @brief Fixes the process-wide formats; the time format is taken from the user's locale once, now (see
 * InitTimeFormat). */
void InitFormatSettings();

/** @brief The process-wide formats. */
const FormatSettings& Formats();

/** @brief Short date, a blank and the long time; the time is left out at exactly midnight (see LocalDateTimeText). */
QString DateTimeToText(const QDateTime& dt);

/** @brief A date in the short date format. */
QString DateText(const QDate& date);

/** @brief A time of day in the long time format of the user's locale (see TimeOfDayText). */
QString TimeText(const QTime& time);

/** @brief A local date-time as days since 1899-12-30 with the time of day as fraction. */
double DateTimeToDays(const QDateTime& dt);

/** @brief The inverse of DateTimeToDays (local time). */
QDateTime DaysToDateTime(double days);
