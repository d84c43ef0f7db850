#include "CoreDates.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <langinfo.h>
#include <locale.h>

namespace {

const std::string kDefaultTimePattern = "%H:%M:%S";

std::string& timePattern()
{
    static std::string pattern = kDefaultTimePattern;
    return pattern;
}

// The locale the time texts are made in (its AM and PM words); the C locale until InitTimeFormat.
locale_t& timeLocale()
{
    static locale_t locale = locale_t(nullptr);
    return locale;
}

// Days from 1970-01-01 to a civil date of the proleptic Gregorian calendar, and back.
long long daysFromCivil(long long y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (long long)doe - 719468;
}

void civilFromDays(long long z, LocalDateTime& t)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    t.day = int(doy - (153 * mp + 2) / 5 + 1);
    t.month = int(mp < 10 ? mp + 3 : mp - 9);
    t.year = int(era * 400 + yoe + (t.month <= 2));
}

constexpr long long kDayZeroFrom1970 = -25569; // 1899-12-30
// Day numbers kept to years 1 to 9999, where a date has its four digits.
constexpr double kFirstDay = -693593, kLastDay = 2958466;

} // namespace

std::string TimePatternWithoutZone(std::string_view pattern)
{
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out += pattern[i];
            continue;
        }
        size_t j = i + 1;
        while (j < pattern.size() && std::string_view("_-0^#").find(pattern[j]) != std::string_view::npos)
            ++j;
        while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9')
            ++j;
        if (j < pattern.size() && (pattern[j] == 'E' || pattern[j] == 'O'))
            ++j;
        if (j >= pattern.size()) {
            out.append(pattern.substr(i));
            break;
        }
        if (pattern[j] == 'Z' || pattern[j] == 'z') {
            while (!out.empty() && out.back() == ' ')
                out.pop_back();
        } else {
            out.append(pattern.substr(i, j + 1 - i));
        }
        i = j;
    }
    const size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return out.substr(first, out.find_last_not_of(' ') + 1 - first);
}

void InitTimeFormat()
{
    locale_t& locale = timeLocale();
    if (locale)
        freelocale(locale);
    locale = newlocale(LC_TIME_MASK, "", locale_t(nullptr));
    if (!locale)
        locale = newlocale(LC_TIME_MASK, "C", locale_t(nullptr));
    std::string pattern = locale ? nl_langinfo_l(T_FMT, locale) : "";
    // "%r" is the locale's 12-hour time.
    for (size_t at; locale && (at = pattern.find("%r")) != std::string::npos;)
        pattern.replace(at, 2, nl_langinfo_l(T_FMT_AMPM, locale));
    pattern = TimePatternWithoutZone(pattern);
    timePattern() = pattern.empty() ? kDefaultTimePattern : pattern;
}

const std::string& LongTimePattern()
{
    return timePattern();
}

std::string TimeOfDayText(int hour, int minute, int second)
{
    std::tm tm = {};
    tm.tm_year = 0; // 1900-01-01, for a pattern that asks for more than the time
    tm.tm_mday = 1;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    char buf[128];
    const locale_t locale = timeLocale();
    const size_t n = locale ? strftime_l(buf, sizeof buf, timePattern().c_str(), &tm, locale)
                            : std::strftime(buf, sizeof buf, timePattern().c_str(), &tm);
    return std::string(buf, n);
}

std::string ShortDateText(int year, int month, int day)
{
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", day, month, year);
    return std::string(buf, size_t(n > 0 ? n : 0));
}

std::string LocalDateTimeText(const LocalDateTime& t)
{
    std::string text = ShortDateText(t.year, t.month, t.day);
    if (t.hour != 0 || t.minute != 0 || t.second != 0 || t.msec != 0) {
        text += ' ';
        text += TimeOfDayText(t.hour, t.minute, t.second);
    }
    return text;
}

LocalDateTime DaysToLocal(double days)
{
    if (!(days >= kFirstDay && days < kLastDay))
        days = 0; // also NaN
    const double whole = std::floor(days);
    long long ms = std::llround((days - whole) * 86400000.0);
    if (ms > 86399999)
        ms = 86399999; // rounded up to the next day: the last millisecond of this one
    LocalDateTime t;
    civilFromDays((long long)whole + kDayZeroFrom1970, t);
    t.hour = int(ms / 3600000);
    t.minute = int(ms / 60000 % 60);
    t.second = int(ms / 1000 % 60);
    t.msec = int(ms % 1000);
    return t;
}

double LocalToDays(const LocalDateTime& t)
{
    const long long day = daysFromCivil(t.year, unsigned(t.month), unsigned(t.day)) - kDayZeroFrom1970;
    const long long ms = ((t.hour * 60LL + t.minute) * 60 + t.second) * 1000 + t.msec;
    return double(day) + double(ms) / 86400000.0;
}

std::string DaysText(double days)
{
    return LocalDateTimeText(DaysToLocal(days));
}

double DaysNow()
{
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm tm = {};
    localtime_r(&now.tv_sec, &tm);
    LocalDateTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.msec = int(now.tv_nsec / 1000000);
    return LocalToDays(t);
}
