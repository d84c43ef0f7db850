#pragma once

#include "ExportTable.h"

#include <QByteArray>
#include <QString>

/** @brief Appends a JSON string (quoted, escaped) in pure ASCII: every code unit from U+0080 as \uXXXX. */
void AppendJsonString(QByteArray& out, QStringView text);

/**
 * @brief The JSON file of a table: the UTF-8 byte-order mark, one compact array with one object per
 * row (members in field order, keyed by field name), then CR LF.
 */
QByteArray DataSetToJSON(const ExportTable& table);

/** @brief Writes DataSetToJSON to a file, replacing it only once complete; false with `error` on failure. */
bool DataSetToJSONFile(const ExportTable& table, const QString& fileName, QString* error = nullptr);
