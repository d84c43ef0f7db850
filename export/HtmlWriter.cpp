#include "HtmlWriter.h"

#include "EscapedUtf8.h"
#include "SafeWrite.h"

namespace {

// Values come from process names and addresses; unescaped they could put markup into the page.
// The document is built as UTF-8 straight away: no second copy of a big page for the conversion.
void appendEscaped(QByteArray& out, QStringView text)
{
    AppendEscapedUtf8(
        out, text, [](char16_t u) { return u != u'&' && u != u'<' && u != u'>' && u != u'"'; },
        [](QByteArray& o, const char16_t* p, const char16_t* end) {
            switch (*p) {
            case u'&':
                o.append("&amp;", 5);
                return p + 1;
            case u'<':
                o.append("&lt;", 4);
                return p + 1;
            case u'>':
                o.append("&gt;", 4);
                return p + 1;
            case u'"':
                o.append("&quot;", 6);
                return p + 1;
            default:
                return AppendUtf8Char(o, p, end);
            }
        });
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
