#include "JsonWriter.h"

#include "EscapedUtf8.h"
#include "SafeWrite.h"

#include <cmath>

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

inline void appendUnicodeEscape(QByteArray& out, char16_t u)
{
    const char esc[6] = {'\\', 'u', kHex[(u >> 12) & 0xF], kHex[(u >> 8) & 0xF], kHex[(u >> 4) & 0xF], kHex[u & 0xF]};
    out.append(esc, 6);
}

void appendValue(QByteArray& out, const ExportTable& table, ExportFieldType type, int row, int field)
{
    if (type == ExportFieldType::Text) {
        // The common case takes the text directly, without a variant in between.
        if (table.isNull(row, field))
            out.append("null", 4);
        else
            AppendJsonString(out, table.text(row, field));
        return;
    }
    const QVariant v = table.value(row, field);
    if (v.isNull()) {
        out.append("null", 4);
        return;
    }
    switch (type) {
    case ExportFieldType::Integer:
        out.append(QByteArray::number(v.toLongLong()));
        break;
    case ExportFieldType::Boolean:
        out.append(v.toBool() ? "true" : "false");
        break;
    case ExportFieldType::Float: {
        const double d = v.toDouble();
        if (!std::isfinite(d)) {
            out.append("null", 4); // JSON has no NaN or infinity; a bare NAN would break every reader
            break;
        }
        QByteArray num = FormatGeneralFloat(d).toLatin1();
        if (!num.contains('.') && !num.contains('E'))
            num.append(".0", 2);
        out.append(num);
        break;
    }
    case ExportFieldType::Date:
    case ExportFieldType::Text:
        AppendJsonString(out, ExportFieldText(type, v));
        break;
    }
}

} // namespace

void AppendJsonString(QByteArray& out, QStringView text)
{
    out.append('"');
    AppendEscapedUtf8(
        out, text, [](char16_t u) { return u >= 0x20 && u != u'"' && u != u'\\'; },
        [](QByteArray& o, const char16_t* p, const char16_t*) {
            switch (*p) {
            case u'"':
                o.append("\\\"", 2);
                break;
            case u'\\':
                o.append("\\\\", 2);
                break;
            case 0x08:
                o.append("\\b", 2);
                break;
            case 0x09:
                o.append("\\t", 2);
                break;
            case 0x0A:
                o.append("\\n", 2);
                break;
            case 0x0C:
                o.append("\\f", 2);
                break;
            case 0x0D:
                o.append("\\r", 2);
                break;
            default:
                // Control characters and everything from U+0080, surrogates one by one.
                appendUnicodeEscape(o, *p);
                break;
            }
            return p + 1;
        });
    out.append('"');
}

QByteArray DataSetToJSON(const ExportTable& table)
{
    const int fields = table.fieldCount();
    const int rows = table.rowCount();
    // Keys are the same for every row: escape them once.
    std::vector<QByteArray> keys;
    std::vector<ExportFieldType> types;
    for (int f = 0; f < fields; ++f) {
        QByteArray key;
        AppendJsonString(key, table.fieldName(f));
        key.append(':');
        keys.push_back(key);
        types.push_back(table.fieldType(f));
    }

    QByteArray out;
    out.reserve(qsizetype(rows) * (fields * 24 + 2) + 16);
    out.append("\xEF\xBB\xBF[", 4);
    for (int r = 0; r < rows; ++r) {
        if (r > 0)
            out.append(',');
        out.append('{');
        for (int f = 0; f < fields; ++f) {
            if (f > 0)
                out.append(',');
            out.append(keys[size_t(f)]);
            appendValue(out, table, types[size_t(f)], r, f);
        }
        out.append('}');
    }
    out.append("]\r\n", 3);
    return out;
}

bool DataSetToJSONFile(const ExportTable& table, const QString& fileName, QString* error)
{
    return SafeWriteFile(fileName, DataSetToJSON(table), error);
}
