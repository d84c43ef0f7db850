#include "HtmlWriter.h"

#include "SafeWrite.h"

namespace {

// Values come from process names and addresses; unescaped they could put markup into the page.
// The document is built as UTF-8 straight away: no second copy of a big page for the conversion.
void appendEscaped(QByteArray& out, QStringView text)
{
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
    while (p < end) {
        const char16_t* run = p;
        while (p < end && *p < 0x80 && *p != u'&' && *p != u'<' && *p != u'>' && *p != u'"')
            ++p;
        if (p > run) {
            const qsizetype n = p - run;
            const qsizetype at = out.size();
            out.resize(at + n);
            char* dst = out.data() + at;
            for (qsizetype i = 0; i < n; ++i)
                dst[i] = char(run[i]);
        }
        if (p == end)
            break;
        char32_t c = *p++;
        switch (c) {
        case u'&':
            out.append("&amp;", 5);
            continue;
        case u'<':
            out.append("&lt;", 4);
            continue;
        case u'>':
            out.append("&gt;", 4);
            continue;
        case u'"':
            out.append("&quot;", 6);
            continue;
        default:
            break;
        }
        if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p))
            c = QChar::surrogateToUcs4(char16_t(c), *p++);
        else if (QChar::isSurrogate(c))
            c = 0xFFFD; // a lone half of a pair has no UTF-8 form
        if (c < 0x800) {
            out.append(char(0xC0 | (c >> 6)));
        } else if (c < 0x10000) {
            out.append(char(0xE0 | (c >> 12)));
            out.append(char(0x80 | ((c >> 6) & 0x3F)));
        } else {
            out.append(char(0xF0 | (c >> 18)));
            out.append(char(0x80 | ((c >> 12) & 0x3F)));
            out.append(char(0x80 | ((c >> 6) & 0x3F)));
        }
        out.append(char(0x80 | (c & 0x3F)));
    }
}

const QByteArray kTextCell("<td style=\"white-space: nowrap\">&nbsp;");
const QByteArray kRightCell("<td style=\"white-space: nowrap\" align=\"right\">&nbsp;");
const QByteArray kCellEnd("</td>");

void appendDocument(QByteArray& out, const ExportTable& table, bool withHeader)
{
    const int fields = table.fieldCount();
    const int rows = table.rowCount();
    std::vector<int> visible;
    std::vector<ExportFieldType> types;
    for (int f = 0; f < fields; ++f) {
        if (table.fieldVisible(f))
            visible.push_back(f);
        types.push_back(table.fieldType(f));
    }

    out.reserve(out.size() + qsizetype(rows) * qsizetype(visible.size()) * 64 + 256);
    out += "<html xmlns=\"http://www.w3.org/1999/xhtml\">";
    out += "<head></head><body>";
    out += "<table border=1 width=\"100%\">";
    if (withHeader) {
        out += "<tr>";
        for (int f : visible) {
            out += "<th style=\"white-space: nowrap; background:#e0e0e0;\">";
            appendEscaped(out, table.displayLabel(f));
            out += "</th>";
        }
        out += "</tr>";
    }
    for (int r = 0; r < rows; ++r) {
        out += "<tr>";
        for (int f : visible) {
            switch (types[size_t(f)]) {
            case ExportFieldType::Text:
            case ExportFieldType::Boolean: // a cell of its own, so the row stays in step with the header
                out += kTextCell;
                appendEscaped(out, table.text(r, f));
                out += kCellEnd;
                break;
            case ExportFieldType::Float: {
                // An empty number reads as 0 here, as in the grid.
                const QVariant v = table.value(r, f);
                out += kRightCell;
                appendEscaped(out, ExportFieldText(ExportFieldType::Float, v.isNull() ? QVariant(0.0) : v));
                out += kCellEnd;
                break;
            }
            case ExportFieldType::Integer:
            case ExportFieldType::Date:
                out += kRightCell;
                if (!table.isNull(r, f))
                    appendEscaped(out, table.text(r, f));
                out += kCellEnd;
                break;
            }
        }
        out += "</tr>";
    }
    out += "</table></body>";
}

} // namespace

QString DataSetToHTML(const ExportTable& table, bool withHeader)
{
    QByteArray utf8;
    appendDocument(utf8, table, withHeader);
    return QString::fromUtf8(utf8);
}

QByteArray DataSetToHTMLFileBytes(const ExportTable& table)
{
    QByteArray bytes("\xEF\xBB\xBF");
    appendDocument(bytes, table, true);
    bytes += "\r\n";
    return bytes;
}

bool DataSetToHTMLFile(const ExportTable& table, const QString& fileName, QString* error)
{
    return SafeWriteFile(fileName, DataSetToHTMLFileBytes(table), error);
}
