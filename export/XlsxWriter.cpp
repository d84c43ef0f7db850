#include "XlsxWriter.h"

#include "SafeWrite.h"

#include <xlsxwriter.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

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

// The library prints its own "[ERROR]" and "[WARNING]" lines (with our temporary file's name) on
// standard error; the caller reports the failure itself. While the object lives, standard error goes to
// a private file; afterwards every other line written meanwhile is passed on.
class LibraryMessages
{
public:
    LibraryMessages()
    {
        std::fflush(stderr);
        m_capture = ::memfd_create("linkwatch-xlsx-messages", MFD_CLOEXEC);
        m_saved = m_capture >= 0 ? ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0) : -1;
        if (m_saved < 0 || ::dup2(m_capture, STDERR_FILENO) < 0) {
            restore();
            return;
        }
    }
    ~LibraryMessages()
    {
        std::fflush(stderr);
        if (m_saved >= 0)
            ::dup2(m_saved, STDERR_FILENO);
        if (m_capture >= 0 && m_saved >= 0) {
            QFile captured;
            if (::lseek(m_capture, 0, SEEK_SET) == 0 && captured.open(m_capture, QIODevice::ReadOnly)) {
                for (const QByteArray& line : captured.readAll().split('\n')) {
                    if (line.isEmpty() || line.startsWith("[ERROR]") || line.startsWith("[WARNING]"))
                        continue;
                    const QByteArray out = line + '\n';
                    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, out.constData(), size_t(out.size()));
                }
            }
        }
        restore();
    }
    LibraryMessages(const LibraryMessages&) = delete;
    LibraryMessages& operator=(const LibraryMessages&) = delete;

private:
    void restore()
    {
        if (m_saved >= 0)
            ::close(m_saved);
        if (m_capture >= 0)
            ::close(m_capture);
        m_saved = m_capture = -1;
    }

    int m_capture = -1;
    int m_saved = -1;
};

QString lxwReason(lxw_error err)
{
    return QString::fromUtf8(lxw_strerror(err));
}

bool writeWorkbook(const ExportTable& table, const QByteArray& path, QString* reason)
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
    const LibraryMessages quiet;
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(path.constData(), &options);
    if (!wb) {
        *reason = QStringLiteral("The workbook could not be created");
        return false;
    }
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    lxw_format* bold = workbook_add_format(wb);
    format_set_bold(bold);

    lxw_format* plain = workbook_add_format(wb);

    // The header row is bold as a row format, so A1:BZ1 is bold without cells past the last field
    // (which would make the sheet's used range reach BZ). Fields beyond BZ are not styled.
    lxw_error err = worksheet_set_row(ws, 0, LXW_DEF_ROW_HEIGHT, bold);
    for (int f = 0; f < fields && err == LXW_NO_ERROR; ++f)
        err = worksheet_write_string(ws, 0, lxw_col_t(f), table.displayLabel(f).toUtf8().constData(),
                                     f < kXlsxStyledColumns ? bold : plain);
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
        fileName, [&table](const QString& tempPath, QString* reason) { return writeWorkbook(table, QFile::encodeName(tempPath), reason); },
        error);
}

bool WriteWorkbookFile(const ExportTable& table, const QByteArray& nativePath, QString* reason)
{
    return writeWorkbook(table, nativePath, reason);
}

extern "C" bool linkwatch_write_xlsx(const ExportTable& table, const QString& fileName, QString* reason)
{
    return writeWorkbook(table, QFile::encodeName(fileName), reason);
}
