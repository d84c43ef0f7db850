#include "ExportTable.h"

#include "CommonFunctions.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

QString ExportTable::text(int row, int field) const
{
    return ExportFieldText(fieldType(field), value(row, field));
}

QString FormatGeneralFloat(double value, QChar decimalSeparator)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (value == 0)
        return QStringLiteral("0");
    // Round to 15 significant digits once; the digits and the exponent decide the notation.
    // std::to_chars, unlike printf, never uses the C locale's decimal point.
    char buf[40];
    *std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::scientific, 14).ptr = 0;
    const char* p = buf;
    QString text;
    if (*p == '-') {
        text += QLatin1Char('-');
        ++p;
    }
    QByteArray digits;
    digits += *p++;
    if (*p == '.')
        ++p;
    while (*p >= '0' && *p <= '9')
        digits += *p++;
    const int exponent = (*p == 'e') ? std::atoi(p + 1) : 0;
    while (digits.size() > 1 && digits.endsWith('0'))
        digits.chop(1);

    if (exponent >= 15 || exponent < -5) {
        text += QLatin1Char(digits.at(0));
        if (digits.size() > 1) {
            text += decimalSeparator;
            text += QLatin1String(digits.mid(1));
        }
        text += QLatin1Char('E') + QString::number(exponent);
    } else if (exponent >= 0) {
        const qsizetype intDigits = exponent + 1;
        if (digits.size() <= intDigits) {
            text += QLatin1String(digits) + QString(intDigits - digits.size(), QLatin1Char('0'));
        } else {
            text += QLatin1String(digits.left(intDigits));
            text += decimalSeparator;
            text += QLatin1String(digits.mid(intDigits));
        }
    } else {
        text += QLatin1Char('0');
        text += decimalSeparator;
        text += QString(-exponent - 1, QLatin1Char('0'));
        text += QLatin1String(digits);
    }
    return text;
}

QString ExportFieldText(ExportFieldType type, const QVariant& value)
{
    if (value.isNull())
        return {};
    switch (type) {
    case ExportFieldType::Integer:
        return QString::number(value.toLongLong());
    case ExportFieldType::Boolean:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case ExportFieldType::Float:
        return FormatGeneralFloat(value.toDouble(), Formats().decimalSeparator);
    case ExportFieldType::Date:
        switch (value.metaType().id()) {
        case QMetaType::QDate:
            return DateText(value.toDate());
        case QMetaType::QTime:
            return TimeText(value.toTime());
        case QMetaType::QDateTime:
            return DateTimeToText(value.toDateTime());
        default:
            return value.toString();
        }
    case ExportFieldType::Text:
        break;
    }
    return value.toString();
}

TextExportTable::TextExportTable(QStringList names, std::vector<QString> cells)
    : m_names(std::move(names)), m_cells(std::move(cells))
{
    m_rows = m_names.isEmpty() ? 0 : int(m_cells.size() / size_t(m_names.size()));
}

QString VariantExportTable::displayLabel(int field) const
{
    const ExportColumn& c = m_columns.at(field);
    return c.label.isEmpty() ? c.name : c.label;
}

QVariant VariantExportTable::value(int row, int field) const
{
    const QVariantList& values = m_rows.at(row);
    return field < values.size() ? values.at(field) : QVariant();
}
