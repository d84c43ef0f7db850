#pragma once

#include "ExportTable.h"

#include <QByteArray>
#include <QString>

/// Columns A to BZ: the header range that is made bold and the columns that are fitted.
constexpr int kXlsxStyledColumns = 78;

/**
 * @brief Writes a table as a workbook (.xlsx) with one sheet: the display labels of every field in
 * row 1, every row's texts below, row 1 bold over columns A to BZ, columns A to BZ fitted to the
 * header and all data, A1 selected. The file is replaced only once complete; false with `error` on failure.
 */
bool DataSetToXLSXFile(const ExportTable& table, const QString& fileName, QString* error = nullptr);

/** @brief The fitted width (in character units of the default font) of a column holding these texts. */
double XlsxFittedWidth(const QString& header, double widestDataPixels);

/** @brief The approximate width in pixels of a text in the default 11-point sheet font. */
double XlsxTextPixels(QStringView text);

/** @brief Writes the workbook straight to a file given as the file system's bytes (a temporary file of the caller's);
 * false with the reason on failure. */
bool WriteWorkbookFile(const ExportTable& table, const QByteArray& nativePath, QString* reason);

/// The workbook writer as the command line finds it at run time (a plain C name, looked up with dlsym): writes
/// straight to fileName (the caller's temporary file); false with the reason on failure.
extern "C" __attribute__((visibility("default"))) bool linkwatch_write_xlsx(const ExportTable& table,
                                                                            const QString& fileName, QString* reason);
