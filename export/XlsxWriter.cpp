#include "XlsxWriter.h"

#include "SafeWrite.h"

#include <xlsxwriter.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr double kMaxColumnWidth = 255; // the sheet format's limit
constexpr double kPaddingPixels = 7;    // room the spreadsheet leaves around fitted text
constexpr double kBoldFactor = 1.08;

// Pixel widths of the default sheet font (11 point) for the characters our tables hold; others
// count as an average letter. Close enough for the sheet to open without cut-off columns.
double charPixels(char32_t c)
{
    if (c >= U'0' && c <= U'9')
        return 7;
    switch (c) {
    case U' ':
    case U'i':
    case U'l':
    case U'j':
    case U'.':
    case U',':
    case U':':
    case U';':
    case U'\'':
    case U'|':
    case U'!':
        return 3.5;
    case U'f':
    case U'r':
    case U't':
    case U'I':
    case U'(':
    case U')':
    case U'[':
    case U']':
    case U'/':
    case U'\\':
    case U'-':
    case U'"':
        return 4.5;
    case U'm':
    case U'w':
    case U'M':
    case U'W':
    case U'@':
    case U'%':
        return 11;
    default:
        break;
    }
    if (c >= U'A' && c <= U'Z')
        return 8.5;
    if (c >= 0x1100 && (c <= 0x115F || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                        (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFF60) || c >= 0x20000))
        return 14; // wide East Asian characters
    return 7;
}

QString lxwReason(lxw_error err)
{
    return QString::fromUtf8(lxw_strerror(err));
}

bool writeWorkbook(const ExportTable& table, const QString& path, QString* reason)
{
    const int fields = table.fieldCount();
    const int rows = table.rowCount();
    if (qint64(rows) + 1 > LXW_ROW_MAX || fields > LXW_COL_MAX) {
        *reason = QStringLiteral("The table has more rows or fields than a worksheet holds");
        return false;
    }

    // Widths first: the column records come before the cells in the sheet.
    std::vector<double> dataPixels(size_t(std::min(fields, kXlsxStyledColumns)), 0.0);
    for (int r = 0; r < rows; ++r)
        for (size_t f = 0; f < dataPixels.size(); ++f)
            dataPixels[f] = std::max(dataPixels[f], XlsxTextPixels(table.text(r, int(f))));

    // Rows go out in order, so they can stream to the sheet instead of piling up in memory.
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    if (!wb) {
        *reason = QStringLiteral("The workbook could not be created");
        return false;
    }
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    lxw_format* bold = workbook_add_format(wb);
    format_set_bold(bold);

    lxw_error err = LXW_NO_ERROR;
    for (int f = 0; f < fields && err == LXW_NO_ERROR; ++f)
        err = worksheet_write_string(ws, 0, lxw_col_t(f), table.displayLabel(f).toUtf8().constData(),
                                     f < kXlsxStyledColumns ? bold : nullptr);
    // Bold over A to BZ also where no field is, as a bold range would be.
    for (int f = fields; f < kXlsxStyledColumns && err == LXW_NO_ERROR; ++f)
        err = worksheet_write_blank(ws, 0, lxw_col_t(f), bold);
    for (size_t f = 0; f < dataPixels.size() && err == LXW_NO_ERROR; ++f) {
        const QString label = table.displayLabel(int(f));
        if (label.isEmpty() && dataPixels[f] == 0)
            continue; // an empty column keeps the default width
        err = worksheet_set_column(ws, lxw_col_t(f), lxw_col_t(f), XlsxFittedWidth(label, dataPixels[f]), nullptr);
    }
    for (int r = 0; r < rows && err == LXW_NO_ERROR; ++r) {
        for (int f = 0; f < fields && err == LXW_NO_ERROR; ++f) {
            const QString text = table.text(r, f);
            if (!text.isEmpty()) // as the spreadsheet would: an empty text leaves the cell empty
                err = worksheet_write_string(ws, lxw_row_t(r + 1), lxw_col_t(f), text.toUtf8().constData(), nullptr);
        }
    }
    worksheet_set_selection(ws, 0, 0, 0, 0);
    errno = 0;
    const lxw_error closeErr = workbook_close(wb); // also frees the workbook after a failed step
    const int closeErrno = errno;
    if (err == LXW_NO_ERROR && closeErr != LXW_NO_ERROR) {
        // The library's own text guesses at rights; the system's error says what happened (a full disk).
        *reason = closeErrno != 0 ? QString::fromLocal8Bit(std::strerror(closeErrno)) : lxwReason(closeErr);
        return false;
    }
    if (err != LXW_NO_ERROR) {
        *reason = lxwReason(err);
        return false;
    }
    return true;
}

} // namespace

double XlsxTextPixels(QStringView text)
{
    double px = 0;
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
    while (p < end) {
        char32_t c = *p++;
        if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p))
            c = QChar::surrogateToUcs4(char16_t(c), *p++);
        px += charPixels(c);
    }
    return px;
}

double XlsxFittedWidth(const QString& header, double widestDataPixels)
{
    const double pixels = std::max(XlsxTextPixels(header) * kBoldFactor, widestDataPixels) + kPaddingPixels;
    // Character units of the default font: 7 pixels per unit after 5 pixels of margin.
    const double width = std::max(0.0, (pixels - 5) / 7);
    return std::min(kMaxColumnWidth, std::round(width * 100) / 100);
}

bool DataSetToXLSXFile(const ExportTable& table, const QString& fileName, QString* error)
{
    return SafeWriteFileWith(
        fileName, [&table](const QString& tempPath, QString* reason) { return writeWorkbook(table, tempPath, reason); },
        error);
}

extern "C" bool linkwatch_write_xlsx(const ExportTable& table, const QString& fileName, QString* error)
{
    return DataSetToXLSXFile(table, fileName, error);
}
