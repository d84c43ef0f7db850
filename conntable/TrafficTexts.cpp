#include "TrafficTexts.h"

#include <cmath>
#include <cstdlib>

namespace {

// A magnitude below 1000 with three significant digits ("1.23", "12.3", "123"). A value that rounds up to the
// next power of ten gives up a decimal ("9.996" is "10.0", not "10.00"); one that rounds to 1000 has no
// such text here (false), and the caller takes the next unit.
bool threeDigits(double value, QString* text)
{
    const double magnitude = std::fabs(value);
    for (int decimals = magnitude < 10 ? 2 : magnitude < 100 ? 1 : 0; decimals >= 0; --decimals) {
        const QString digits = QString::number(magnitude, 'f', decimals);
        const qsizetype whole = decimals > 0 ? digits.indexOf(QLatin1Char('.')) : digits.size();
        if (whole + decimals <= 3) {
            *text = (value < 0 ? QStringLiteral("-") : QString()) + digits;
            return true;
        }
    }
    return false;
}

} // namespace

QString HumanBytes(double bytes)
{
    static const char* const units[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
    constexpr int lastUnit = 6;
    int unit = 0;
    while (std::fabs(bytes) >= 1000 && unit < lastUnit) {
        bytes /= 1000;
        ++unit;
    }
    if (unit == 0) {
        const qint64 whole = std::llround(bytes);
        if (std::llabs(whole) < 1000)
            return QString::number(whole) + QLatin1String(" B");
        bytes /= 1000; // 999.5 B and more round to "1.00 kB"
        unit = 1;
    }
    QString text;
    while (!threeDigits(bytes, &text)) {
        if (unit == lastUnit)
            return QString::number(bytes, 'f', 0) + QLatin1Char(' ') + QLatin1String(units[unit]);
        bytes /= 1000;
        ++unit;
    }
    return text + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString HumanRate(double bytesPerSecond)
{
    return HumanBytes(bytesPerSecond) + QLatin1String("/s");
}

QString HumanRtt(uint32_t microseconds)
{
    // Below a millisecond the microseconds are exact; from 999.5 ms on, seconds.
    const double ms = microseconds / 1000.0;
    if (ms < 1)
        return QString::number(ms, 'f', 3) + QLatin1String(" ms");
    QString text;
    if (threeDigits(ms, &text))
        return text + QLatin1String(" ms");
    const double s = ms / 1000;
    return (threeDigits(s, &text) ? text : QString::number(s, 'f', 0)) + QLatin1String(" s");
}
