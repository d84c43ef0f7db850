#include "JsonWriter.h"

#include "EscapedUtf8.h"
#include "JsonText.h"
#include "SafeWrite.h"

#include <cmath>

namespace {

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
        out, text, [](char16_t u) { return jsontext::isPlain(u); },
        [](QByteArray& o, const char16_t* p, const char16_t*) {
            jsontext::appendEscapedUnit(o, *p);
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
    jsontext::appendTable(out, size_t(rows), keys,
                          [&](QByteArray& o, size_t r, size_t f) { appendValue(o, table, types[f], int(r), int(f)); });
    return out;
}

bool DataSetToJSONFile(const ExportTable& table, const QString& fileName, QString* error)
{
    return SafeWriteFile(fileName, DataSetToJSON(table), error);
}
