#include "SnapshotOutput.h"

#include "CliOutput.h"
#include "ConnPlatform.h"
#include "ConnSnapshot.h"
#include "CoreErrors.h"
#include "JsonText.h"
#include "MonitorRows.h"
#include "SafeWriteCore.h"
#include "SiblingModule.h"
#include "TrafficCli.h"
#include "TsvText.h"
#include "WritersModule.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

// Linked in (the tests), the writers are right here; the program loads their module on demand.
#pragma weak linkwatch_write_table

namespace {

std::vector<std::string> fieldNames(bool stats)
{
    std::vector<std::string> names(MonitorFieldNameList().begin(), MonitorFieldNameList().end());
    if (stats)
        names.insert(names.end(), TrafficFieldNameList().begin(), TrafficFieldNameList().end());
    return names;
}

std::string headerLine(const std::vector<std::string>& names)
{
    std::string line;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i)
            line += '\t';
        line += names[i];
    }
    line += '\n';
    return line;
}

bool isStandardOutput(const std::string& outPath)
{
    return outPath.empty() || outPath == "-";
}

int writeFailed(FILE* err, const std::string& why)
{
    WriteUtf8(err, "linkwatch: " + why + "\n");
    return 1;
}

// A snapshot as tab-separated lines straight from its rows, made one at a time: neither the rows nor a table of
// texts is held, and standard output gets the bytes in blocks, so memory stays small however many endpoints
// there are. With stats, each line ends with the row's traffic figures.
int writeTsvSnapshot(ConnRowReader& reader, bool stats, const std::string& outPath, FILE* out, FILE* err)
{
    const bool toOut = isStandardOutput(outPath);
    constexpr size_t kBlock = 1 << 16;
    std::string bytes = headerLine(fieldNames(stats));
    bytes.reserve(toOut ? kBlock + 4096 : reader.remaining() * (stats ? 160 : 96) + bytes.size());
    MonitorRowTextMaker maker;
    TConnInfo c;
    std::string row[6];
    std::vector<std::string> traffic;
    errno = 0;
    while (reader.next(c)) {
        maker.texts(c, row);
        for (int i = 0; i < 6; ++i) {
            AppendTsvUtf8(bytes, row[i]);
            bytes += i == 5 && !stats ? '\n' : '\t';
        }
        if (stats) {
            traffic.clear();
            AppendTrafficTexts(*c.Traffic, traffic);
            for (size_t i = 0; i < traffic.size(); ++i) {
                bytes += traffic[i]; // digits only
                bytes += i + 1 == traffic.size() ? '\n' : '\t';
            }
        }
        if (toOut && bytes.size() >= kBlock) {
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            bytes.clear(); // keeps its capacity
            if (std::ferror(out))
                break;
        }
    }
    if (!toOut) {
        std::string why;
        return SafeWriteBytes(outPath, bytes, why) ? 0 : writeFailed(err, why);
    }
    if (!std::ferror(out))
        std::fwrite(bytes.data(), 1, bytes.size(), out);
    if (std::fflush(out) == 0 && !std::ferror(out))
        return 0;
    const int code = errno ? errno : EIO;
    WriteUtf8(err, "linkwatch: cannot write to standard output: " + std::string(std::strerror(code)) + "\n");
    return 1;
}

// The texts of the rows still to come, six per row and the traffic figures after them with stats, made a row at
// a time, so the rows are never all held beside their texts.
std::vector<std::string> snapshotCells(ConnRowReader& reader, bool stats)
{
    const size_t fields = fieldNames(stats).size();
    std::vector<std::string> cells;
    cells.reserve(reader.remaining() * fields);
    MonitorRowTextMaker maker;
    TConnInfo c;
    std::string row[6];
    while (reader.next(c)) {
        maker.texts(c, row);
        for (std::string& t : row)
            cells.push_back(t); // the row's strings keep their room for the next row
        if (stats)
            AppendTrafficTexts(*c.Traffic, cells);
    }
    return cells;
}

std::string tsvBytes(const std::vector<std::string>& cells, const std::vector<std::string>& names)
{
    const size_t fields = names.size();
    size_t total = 0;
    for (const std::string& c : cells)
        total += c.size() + 1;
    std::string bytes = headerLine(names);
    bytes.reserve(bytes.size() + total + total / 8);
    for (size_t i = 0; i < cells.size(); ++i) {
        AppendTsvUtf8(bytes, cells[i]);
        bytes += (i % fields == fields - 1) ? '\n' : '\t';
    }
    return bytes;
}

// The page and the workbook need the toolkit: their writer is a module of its own, loaded only for them.
int writeThroughModule(const std::vector<std::string>& names, const std::vector<std::string>& cells,
                       size_t firstNumeric, std::string_view format, const std::string& outPath, FILE* out, FILE* err)
{
    std::string reasons;
    WriteTableFunction write = &linkwatch_write_table;
    if (!write)
        write = reinterpret_cast<WriteTableFunction>(LoadSiblingSymbol(kWritersModuleFile, kWriteTableSymbol, &reasons));
    if (!write)
        return writeFailed(err, "cannot load the writer of html and workbooks (installed with the desktop package "
                                "linkwatch):" +
                                    reasons);
    const std::string formatText(format);
    if (format == "html" && isStandardOutput(outPath)) {
        // A page on standard output goes out as its bytes, like every other text format: written to a private
        // file first, then copied.
        char temp[] = "/tmp/linkwatch-page-XXXXXX";
        const int fd = ::mkstemp(temp);
        if (fd < 0)
            return writeFailed(err, "cannot make a temporary file: " + std::string(std::strerror(errno)));
        std::string why, bytes;
        bool ok = write(formatText.c_str(), names, cells, firstNumeric, temp, why);
        if (ok) {
            char buf[65536];
            ssize_t n;
            while ((n = ::pread(fd, buf, sizeof buf, off_t(bytes.size()))) > 0)
                bytes.append(buf, size_t(n));
            if (n < 0) {
                ok = false;
                why = std::string("cannot read ") + temp + ": " + std::strerror(errno);
            }
        }
        ::close(fd);
        ::unlink(temp);
        if (!ok)
            return writeFailed(err, why);
        errno = 0;
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        return FinishOutput(out, err, 0);
    }
    std::fflush(out);
    const std::string path =
        isStandardOutput(outPath) ? "/proc/self/fd/" + std::to_string(::fileno(out)) : outPath;
    // The module writes the temporary file; it goes into place (or is copied to a pipe) only once complete.
    std::string why;
    const bool ok = SafeWriteBytesWith(
        path,
        [&](const std::string& temp, std::string& reason) {
            return write(formatText.c_str(), names, cells, firstNumeric, temp, reason);
        },
        why);
    return ok ? 0 : writeFailed(err, why);
}

} // namespace

bool IsSnapshotFormat(std::string_view format)
{
    return format == "tsv" || format == "json" || format == "html" || format == "xlsx";
}

int WriteSnapshotTexts(std::vector<std::string> cells, std::string_view format, const std::string& outPath, FILE* out,
                       FILE* err, const std::vector<std::string>& numericFields)
{
    if (!IsSnapshotFormat(format)) {
        WriteUtf8(err, "linkwatch: --format must be tsv, json, html or xlsx, not '" + std::string(format) + "'\n");
        return 2;
    }
    // "-o -" is standard output; a workbook goes there only when it is no terminal.
    const bool toOut = isStandardOutput(outPath);
    if (format == "xlsx" && (outPath.empty() || (toOut && ::isatty(::fileno(out))))) {
        WriteUtf8(err, "linkwatch: --format xlsx needs -o FILE (a workbook is not written to the terminal)\n");
        return 2;
    }
    std::vector<std::string> names = fieldNames(false);
    const size_t firstNumeric = names.size();
    names.insert(names.end(), numericFields.begin(), numericFields.end());
    if (format == "html" || format == "xlsx")
        return writeThroughModule(names, cells, firstNumeric, format, outPath, out, err);
    // The same texts and the same JSON as the window's exports, so the bytes match.
    const std::string bytes = format == "tsv" ? tsvBytes(cells, names) : TextTableToJson(names, cells, firstNumeric);
    if (!toOut) {
        std::string why;
        return SafeWriteBytes(outPath, bytes, why) ? 0 : writeFailed(err, why);
    }
    errno = 0;
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    return FinishOutput(out, err, 0);
}

int WriteSnapshot(ConnPlatform& conns, const SnapshotRequest& request, FILE* out, FILE* err)
{
    conns.setTrafficWanted(request.stats);
    conns.setFirstSeenKept(false); // one look: no endpoint can be new
    ConnRowReader reader(conns);
    const int rc = reader.read(request.family, request.type);
    if (rc != 0)
        return writeFailed(err, ErrorCodeText(rc));
    if (request.format == "tsv")
        return writeTsvSnapshot(reader, request.stats, request.outPath, out, err);
    std::vector<std::string> numeric;
    if (request.stats)
        numeric.assign(TrafficFieldNameList().begin(), TrafficFieldNameList().end());
    return WriteSnapshotTexts(snapshotCells(reader, request.stats), request.format, request.outPath, out, err,
                              numeric);
}
