#pragma once

// Dates and times as the tables show them: a time is a number of days since 1899-12-30 in local time, the time
// of day as its fraction; its text is the short date "dd.MM.yyyy", a blank and the long time of the user's
// locale, without the time at exactly midnight.

#include <string>
#include <string_view>

/// A local date and time of day, field by field.
struct LocalDateTime
{
    int year = 1899;
    int month = 12; ///< 1 to 12
    int day = 30;   ///< 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int msec = 0;
};

/**
 * @brief Fixes the process-wide long time format from the user's locale (LC_TIME of the environment), once at
 * start-up before any other thread runs: its time format without time-zone fields, "%H:%M:%S" when it has none.
 */
void InitTimeFormat();

/** @brief A strftime pattern without its time-zone fields (%Z, %z with their flags) and the blanks beside them, its
 * ends trimmed. */
std::string TimePatternWithoutZone(std::string_view pattern);

/** @brief The long time format in use, a strftime pattern; "%H:%M:%S" until InitTimeFormat ran. */
const std::string& LongTimePattern();

/** @brief A time of day in the long time format. */
std::string TimeOfDayText(int hour, int minute, int second);

/** @brief A date as "dd.MM.yyyy". */
std::string ShortDateText(int year, int month, int day);

/** @brief The short date, a blank and the long time; the time is left out at exactly midnight. */
std::string LocalDateTimeText(const LocalDateTime& t);

/** @brief The local date and time of a day number (milliseconds rounded; a number that is no date gives day 0). */
LocalDateTime DaysToLocal(double days);

/** @brief The day number of a local date and time. */
double LocalToDays(const LocalDateTime& t);

/** @brief The text of a day number: LocalDateTimeText(DaysToLocal(days)). */
std::string DaysText(double days);

/** @brief The day number of now, local time, to the millisecond. */
double DaysNow();
