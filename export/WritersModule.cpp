// The writers module's entry: a table of UTF-8 texts from a program without the toolkit, written by the same
// writers as the window's exports.
#include "WritersModule.h"

#include "ExportTable.h"
#include "HtmlWriter.h"
#include "XlsxWriter.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The texts as the writers read them, each made into a QString only when asked for. Fields from firstNumeric on
// are whole numbers, null when empty.
class Utf8CellTable final : public ExportTable
{
public:
    Utf8CellTable(const std::vector<std::string>& names, const std::vector<std::string>& cells, size_t firstNumeric)
        : m_names(names), m_cells(cells), m_firstNumeric(firstNumeric),
          m_rows(names.empty() ? 0 : int(cells.size() / names.size()))
    {
    }
    int fieldCount() const override { return int(m_names.size()); }
    QString fieldName(int field) const override { return QString::fromStdString(m_names[size_t(field)]); }
    ExportFieldType fieldType(int field) const override
    {
        return size_t(field) >= m_firstNumeric ? ExportFieldType::Integer : ExportFieldType::Text;
    }
    int rowCount() const override { return m_rows; }
    QVariant value(int row, int field) const override
    {
        const QString t = text(row, field);
        if (size_t(field) < m_firstNumeric)
            return t;
        return t.isEmpty() ? QVariant() : QVariant(t.toULongLong());
    }
    bool isNull(int row, int field) const override
    {
        return size_t(field) >= m_firstNumeric && cell(row, field).empty();
    }
    QString text(int row, int field) const override { return QString::fromStdString(cell(row, field)); }

private:
    const std::string& cell(int row, int field) const { return m_cells[size_t(row) * m_names.size() + size_t(field)]; }

    const std::vector<std::string>& m_names;
    const std::vector<std::string>& m_cells;
    size_t m_firstNumeric;
    int m_rows;
};

bool writeFile(const std::string& path, const QByteArray& bytes, std::string& why)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    const char* p = bytes.constData();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            why = std::strerror(n < 0 ? errno : ENOSPC);
            ::close(fd);
            return false;
        }
        p += n;
        left -= size_t(n);
    }
    if (::close(fd) != 0) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

extern "C" bool linkwatch_write_table(const char* format, const std::vector<std::string>& names,
                                      const std::vector<std::string>& cells, size_t firstNumeric,
                                      const std::string& path, std::string& why)
{
    const std::string_view kind = format ? format : "";
    const Utf8CellTable table(names, cells, firstNumeric);
    if (kind == "html")
        return writeFile(path, DataSetToHTMLFileBytes(table), why);
    if (kind == "xlsx") {
        QString reason;
        if (WriteWorkbookFile(table, QByteArray::fromStdString(path), &reason))
            return true;
        why = reason.toStdString();
        return false;
    }
    why = "no writer for the format \"" + std::string(kind) + "\"";
    return false;
}
