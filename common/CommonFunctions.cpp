#include "CommonFunctions.h"

#include <QLocale>
#include <QTimeZone>

#include <cmath>
#include <cstring>

qint64 LeadingNumber(const QString& text)
{
    qint64 value = 0;
    int i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char(' '))
        ++i;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        if (value > (std::numeric_limits<qint64>::max() - 9) / 10)
            break; // a number that large is no interval or port; stop instead of overflowing
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

QString TrimMessageTail(const QString& text)
{
    int end = text.size();
    while (end > 0) {
        const QChar c = text.at(end - 1);
        if (c.isSpace() || c.category() == QChar::Other_Control || c == QLatin1Char('.'))
            --end;
        else
            break;
    }
    return text.left(end);
}

QString SysErrorText(int code)
{
    // Our own two codes have meanings of their own; errno values could collide with them, but
    // neither ENOCSI nor EDQUOT can come out of the endpoint tables.
    switch (code) {
    case ErrNotSupported:
        return QStringLiteral("The request is not supported");
    case ErrBufferTooSmall:
        return QStringLiteral("The data area passed to a system call is too small");
    default:
        break;
    }
    char buf[256];
    const char* msg = strerror_r(code, buf, sizeof buf); // GNU variant
    return TrimMessageTail(QString::fromLocal8Bit(msg));
}

namespace {
FormatSettings& mutableFormats()
{
    static FormatSettings settings;
    return settings;
}
} // namespace

void InitFormatSettings()
{
    FormatSettings& s = mutableFormats();
    s = FormatSettings{};
    // The user's long time format, without the time zone that Qt puts at its start or end.
    QString fmt = QLocale::system().timeFormat(QLocale::LongFormat).trimmed();
    while (fmt.endsWith(QLatin1Char('t')))
        fmt.chop(1);
    while (fmt.startsWith(QLatin1Char('t')))
        fmt.remove(0, 1);
    fmt = fmt.trimmed();
    if (!fmt.isEmpty())
        s.longTimeFormat = fmt;
}

const FormatSettings& Formats()
{
    return mutableFormats();
}

QString DateTimeToText(const QDateTime& dt)
{
    const FormatSettings& s = Formats();
    QString text = dt.date().toString(s.shortDateFormat);
    const QTime t = dt.time();
    if (t != QTime(0, 0))
        text += QLatin1Char(' ') + QLocale::system().toString(t, s.longTimeFormat);
    return text;
}

namespace {
const QDate kDayZero(1899, 12, 30);
}

double DateTimeToDays(const QDateTime& dt)
{
    const QDateTime local = dt.toLocalTime();
    const double days = double(kDayZero.daysTo(local.date()));
    const double frac = local.time().msecsSinceStartOfDay() / 86400000.0;
    return days + frac;
}

QDateTime DaysToDateTime(double days)
{
    const double whole = std::floor(days);
    const qint64 ms = qint64(std::llround((days - whole) * 86400000.0));
    const QDate date = kDayZero.addDays(qint64(whole));
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(std::min<qint64>(ms, 86399999))));
}

QString trimControls(const QString& text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && text.at(b).unicode() <= ' ')
        ++b;
    while (e > b && text.at(e - 1).unicode() <= ' ')
        --e;
    return text.mid(b, e - b);
}

QString ProposedFileName(const QString& text, const QString& ending)
{
    constexpr qsizetype kMaxNameBytes = 255;
    qsizetype room = kMaxNameBytes - ending.toUtf8().size();
    QString name;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool pair = c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        QString piece;
        qsizetype bytes;
        if (pair) {
            piece = text.mid(i, 2);
            bytes = 4;
        } else if (c == QLatin1Char('/') || c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f) ||
                   c.isSurrogate()) {
            piece = QStringLiteral("_");
            bytes = 1;
        } else {
            piece = c;
            bytes = c.unicode() < 0x80 ? 1 : c.unicode() < 0x800 ? 2 : 3;
        }
        if (bytes > room)
            break;
        room -= bytes;
        name += piece;
        if (pair)
            ++i;
    }
    return name + ending;
}
