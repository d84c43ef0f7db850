#include "CommonFunctions.h"

#include "CoreDates.h"

#include <limits>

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
    const QByteArray utf8 = text.toUtf8();
    const std::string_view kept = TrimmedMessageTail(std::string_view(utf8.constData(), size_t(utf8.size())));
    return kept.size() == size_t(utf8.size()) ? text : QString::fromUtf8(kept.data(), qsizetype(kept.size()));
}

QString SysErrorText(int code)
{
    return QString::fromStdString(ErrorCodeText(code));
}

namespace {

FormatSettings& mutableFormats()
{
    static FormatSettings settings;
    return settings;
}

LocalDateTime fieldsOf(const QDate& date, const QTime& time)
{
    LocalDateTime t;
    t.year = date.year();
    t.month = date.month();
    t.day = date.day();
    t.hour = time.hour();
    t.minute = time.minute();
    t.second = time.second();
    t.msec = time.msec();
    return t;
}

} // namespace

void InitFormatSettings()
{
    mutableFormats() = FormatSettings{};
    InitTimeFormat();
}

const FormatSettings& Formats()
{
    return mutableFormats();
}

QString DateTimeToText(const QDateTime& dt)
{
    if (!dt.date().isValid())
        return QString();
    return QString::fromStdString(LocalDateTimeText(fieldsOf(dt.date(), dt.time())));
}

QString DateText(const QDate& date)
{
    if (!date.isValid())
        return QString();
    return QString::fromStdString(ShortDateText(date.year(), date.month(), date.day()));
}

QString TimeText(const QTime& time)
{
    if (!time.isValid())
        return QString();
    return QString::fromStdString(TimeOfDayText(time.hour(), time.minute(), time.second()));
}

double DateTimeToDays(const QDateTime& dt)
{
    const QDateTime local = dt.toLocalTime();
    return LocalToDays(fieldsOf(local.date(), local.time()));
}

QDateTime DaysToDateTime(double days)
{
    const LocalDateTime t = DaysToLocal(days);
    return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second, t.msec));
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
