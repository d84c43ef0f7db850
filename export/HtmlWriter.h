#pragma once

#include "ExportTable.h"

#include <QByteArray>
#include <QString>

/**
 * @brief The HTML document of a table as one text without line breaks: a table with a header row of
 * display labels (when asked for) and one row per table row, one cell per visible field. Labels and
 * values are escaped (&, <, >, ").
 */
QString DataSetToHTML(const ExportTable& table, bool withHeader);

/** @brief The HTML file of a table: the UTF-8 byte-order mark, the document with header, CR LF. */
QByteArray DataSetToHTMLFileBytes(const ExportTable& table);

/** @brief Writes DataSetToHTMLFileBytes to a file, replacing it only once complete; false with `error` on failure. */
bool DataSetToHTMLFile(const ExportTable& table, const QString& fileName, QString* error = nullptr);
