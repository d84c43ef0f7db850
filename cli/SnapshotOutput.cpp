#include "SnapshotOutput.h"

#include "CliOutput.h"
#include "CommonFunctions.h"
#include "ConnPlatform.h"
#include "ConnSnapshot.h"
#include "HtmlWriter.h"
#include "JsonWriter.h"
#include "MonitorTexts.h"
#include "SafeWrite.h"
#include "SiblingModule.h"
#include "TrafficCli.h"
#include "XlsxWriter.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace {

// A snapshot as tab-separated lines straight from its rows, made one at a time: neither the rows nor a table of
// texts is held, and standard output gets the bytes in blocks, so memory stays small however many endpoints
// there are. With stats, each line ends with the row's traffic figures.
int writeTsvSnapshot(ConnRowReader& reader, bool stats, const QByteArray& outPath, FILE* out, FILE* err)
{
    const bool toOut = outPath.isEmpty() || outPath == "-";
    constexpr qsizetype kBlock = 1 << 16;
    const QStringList names = stats ? MonitorFieldNames() + TrafficFieldNames() : MonitorFieldNames();
    QByteArray bytes = names.join(QLatin1Char('\t')).toUtf8() + '\n';
    bytes.reserve(toOut ? kBlock + 4096 : qsizetype(reader.remaining()) * (stats ? 160 : 96) + bytes.size());
    QtRowTextMaker maker;
    TConnInfo c;
    QString row[6];
    std::vector<QString> traffic;
    errno = 0;
    while (reader.next(c)) {
        maker.texts(c, row);
        for (int i = 0; i < 6; ++i) {
            AppendTsvField(bytes, row[i]);
            bytes += i == 5 && !stats ? '\n' : '\t';
        }
        if (stats) {
            traffic.clear();
            AppendTrafficTexts(*c.Traffic, traffic);
            for (size_t i = 0; i < traffic.size(); ++i) {
                AppendTsvField(bytes, traffic[i]);
                bytes += i + 1 == traffic.size() ? '\n' : '\t';
            }
        }
        if (toOut && bytes.size() >= kBlock) {
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
            bytes.resize(0); // keeps its capacity
            if (std::ferror(out))
                break;
        }
    }
    QString error;
    if (!toOut) {
        if (!SafeWriteNativeFile(outPath, bytes, &error)) {
            WriteUtf8(err, QStringLiteral("linkwatch: %1\n").arg(error));
            return 1;
        }
        return 0;
    }
    if (!std::ferror(out))
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
    if (std::fflush(out) == 0 && !std::ferror(out))
        return 0;
    const int code = errno ? errno : EIO;
    WriteUtf8(err, QStringLiteral("linkwatch: cannot write to standard output: %1\n")
                       .arg(QString::fromLocal8Bit(std::strerror(code))));
    return 1;
}

// The texts of the rows still to come, six per row and the traffic figures after them with stats, made a row at
// a time, so the rows are never all held beside their texts.
std::vector<QString> snapshotCells(ConnRowReader& reader, bool stats)
{
    const size_t fields = size_t(MonitorFieldNames().size() + (stats ? TrafficFieldNames().size() : 0));
    std::vector<QString> cells;
    cells.reserve(reader.remaining() * fields);
    QtRowTextMaker maker;
    TConnInfo c;
    QString row[6];
    while (reader.next(c)) {
        maker.texts(c, row);
        for (QString& t : row)
            cells.push_back(std::move(t));
        if (stats)
            AppendTrafficTexts(*c.Traffic, cells);
    }
    return cells;
}

QByteArray tsvBytes(const std::vector<QString>& cells, const QStringList& names)
{
    const size_t fields = size_t(names.size());
    qsizetype total = 0;
    for (const QString& c : cells)
        total += c.size() + 1;
    QByteArray bytes = names.join(QLatin1Char('\t')).toUtf8() + '\n';
    bytes.reserve(bytes.size() + total + total / 8);
    for (size_t i = 0; i < cells.size(); ++i) {
        AppendTsvField(bytes, cells[i]);
        bytes += (i % fields == fields - 1) ? '\n' : '\t';
    }
    return bytes;
}

// Linked into the window, the workbook writer is right here; the command line alone loads it on demand.
extern "C" bool linkwatch_write_xlsx(const ExportTable&, const QString&, QString*) __attribute__((weak));

bool writeXlsx(const ExportTable& table, const QString& path, QString* error)
{
    using Writer = bool (*)(const ExportTable&, const QString&, QString*);
    Writer writer = &linkwatch_write_xlsx;
    if (!writer) {
        std::string reasons;
        writer = reinterpret_cast<Writer>(LoadSiblingSymbol("linkwatch-xlsx.so", "linkwatch_write_xlsx", &reasons));
        if (!writer) {
            *error = QStringLiteral("cannot load the workbook writer:") + QString::fromStdString(reasons);
            return false;
        }
    }
    return writer(table, path, error);
}

// The monitor texts and, after them, whole numbers that are null when their text is empty (the traffic
// figures of a row without any).
class NumericTailExportTable final : public ExportTable
{
public:
    NumericTailExportTable(QStringList names, std::vector<QString> cells, int firstNumeric)
        : m_names(std::move(names)), m_cells(std::move(cells)), m_firstNumeric(firstNumeric)
    {
        m_rows = m_names.isEmpty() ? 0 : int(m_cells.size() / size_t(m_names.size()));
    }
    int fieldCount() const override { return int(m_names.size()); }
    QString fieldName(int field) const override { return m_names.at(field); }
    ExportFieldType fieldType(int field) const override
    {
        return field >= m_firstNumeric ? ExportFieldType::Integer : ExportFieldType::Text;
    }
    int rowCount() const override { return m_rows; }
    QVariant value(int row, int field) const override
    {
        const QString& t = text(row, field);
        if (field < m_firstNumeric)
            return t;
        return t.isEmpty() ? QVariant() : QVariant(t.toULongLong());
    }
    bool isNull(int row, int field) const override { return field >= m_firstNumeric && text(row, field).isEmpty(); }
    QString text(int row, int field) const override
    {
        return m_cells[size_t(row) * size_t(m_names.size()) + size_t(field)];
    }

private:
    QStringList m_names;
    std::vector<QString> m_cells;
    int m_firstNumeric;
    int m_rows = 0;
};

std::unique_ptr<ExportTable> snapshotTable(std::vector<QString> cells, const QStringList& numericFields)
{
    if (numericFields.isEmpty())
        return std::make_unique<TextExportTable>(MonitorFieldNames(), std::move(cells));
    return std::make_unique<NumericTailExportTable>(MonitorFieldNames() + numericFields, std::move(cells),
                                                    int(MonitorFieldNames().size()));
}

} // namespace

bool IsSnapshotFormat(const QString& format)
{
    return format == QLatin1String("tsv") || format == QLatin1String("json") || format == QLatin1String("html") ||
           format == QLatin1String("xlsx");
}

int WriteSnapshotTexts(std::vector<QString> cells, const QString& format, const QByteArray& outPath, FILE* out,
                       FILE* err, const QStringList& numericFields)
{
    if (!IsSnapshotFormat(format)) {
        WriteUtf8(err, QStringLiteral("linkwatch: --format must be tsv, json, html or xlsx, not '%1'\n").arg(format));
        return 2;
    }
    // "-o -" is standard output; a workbook goes there only when it is no terminal.
    const bool toOut = outPath.isEmpty() || outPath == "-";
    const bool xlsx = format == QLatin1String("xlsx");
    if (xlsx && (outPath.isEmpty() || (toOut && ::isatty(::fileno(out))))) {
        WriteUtf8(err, QStringLiteral(
                           "linkwatch: --format xlsx needs -o FILE (a workbook is not written to the terminal)\n"));
        return 2;
    }
    QString error;
    if (xlsx) {
        const std::unique_ptr<ExportTable> tablePtr = snapshotTable(std::move(cells), numericFields);
        const ExportTable& table = *tablePtr;
        std::fflush(out);
        const QByteArray path = toOut ? "/proc/self/fd/" + QByteArray::number(::fileno(out)) : outPath;
        // The path keeps the bytes given: a name that is not UTF-8 stays the name the user typed.
        const bool ok = SafeWriteNativeFileWith(
            path, [&table](const QString& temp, QString* reason) { return writeXlsx(table, temp, reason); }, &error);
        if (!ok) {
            WriteUtf8(err, QStringLiteral("linkwatch: %1\n").arg(error));
            return 1;
        }
        return 0;
    }
    QByteArray bytes;
    if (format == QLatin1String("tsv")) {
        bytes = tsvBytes(cells, numericFields.isEmpty() ? MonitorFieldNames() : MonitorFieldNames() + numericFields);
    } else {
        // The same writers and the same texts as the window's exports, so the bytes match.
        const std::unique_ptr<ExportTable> table = snapshotTable(std::move(cells), numericFields);
        bytes = format == QLatin1String("json") ? DataSetToJSON(*table) : DataSetToHTMLFileBytes(*table);
    }
    if (!toOut) {
        if (!SafeWriteNativeFile(outPath, bytes, &error)) {
            WriteUtf8(err, QStringLiteral("linkwatch: %1\n").arg(error));
            return 1;
        }
        return 0;
    }
    errno = 0;
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
    return FinishOutput(out, err, 0);
}

int WriteSnapshot(ConnPlatform& conns, const SnapshotRequest& request, FILE* out, FILE* err)
{
    conns.setTrafficWanted(request.stats);
    conns.setFirstSeenKept(false); // one look: no endpoint can be new
    ConnRowReader reader(conns);
    const int rc = reader.read(request.family, request.type);
    if (rc != 0) {
        WriteUtf8(err, QStringLiteral("linkwatch: %1\n").arg(SysErrorText(rc)));
        return 1;
    }
    const QByteArray path = QByteArray::fromStdString(request.outPath);
    const QString format = QString::fromStdString(request.format);
    if (format == QLatin1String("tsv"))
        return writeTsvSnapshot(reader, request.stats, path, out, err);
    return WriteSnapshotTexts(snapshotCells(reader, request.stats), format, path, out, err,
                              request.stats ? TrafficFieldNames() : QStringList());
}
