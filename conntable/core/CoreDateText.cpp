#include "CoreDateText.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

// Days from 1970-01-01 to 1899-12-30.
constexpr long kEpochOffsetDays = 25569;

// The civil date of a day count since 1970-01-01 (proleptic Gregorian).
void civilFromDays(long z, int& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long yy = long(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = int(yy + (m <= 2));
}

} // namespace

std::string DaysToDateTimeText(double days)
{
    const double whole = std::floor(days);
    long long ms = std::llround((days - whole) * 86400000.0);
    if (ms > 86399999)
        ms = 86399999;
    int y;
    unsigned m, d;
    civilFromDays(long(whole) - kEpochOffsetDays, y, m, d);
    char buf[48];
    int n = std::snprintf(buf, sizeof buf, "%02u.%02u.%04d", d, m, y);
    if (ms != 0) {
        const long long s = ms / 1000;
        n += std::snprintf(buf + n, sizeof buf - size_t(n), " %02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    }
    return std::string(buf, size_t(n));
}

double CurrentDays()
{
    const auto now = std::chrono::system_clock::now();
    const long long msEpoch =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t secs = std::time_t(msEpoch / 1000);
    std::tm local{};
    localtime_r(&secs, &local);
    // Local wall time as days: the date's day number and the time of day.
    const long long localSecs = (long long)secs + local.tm_gmtoff;
    const long long dayNumber = localSecs >= 0 ? localSecs / 86400 : (localSecs - 86399) / 86400;
    const long long msOfDay = (localSecs - dayNumber * 86400) * 1000 + msEpoch % 1000;
    return double(dayNumber + kEpochOffsetDays) + double(msOfDay) / 86400000.0;
}
