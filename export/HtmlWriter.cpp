#include "HtmlWriter.h"

#include "SafeWrite.h"

namespace {

// Values come from process names and addresses; unescaped they could put markup into the page.
void appendEscaped(QString& out, const QString& text)
{
    const QChar* p = text.constData();
    const QChar* const end = p + text.size();
    while (p < end) {
        const QChar* run = p;
        while (p < end && *p != u'&' && *p != u'<' && *p != u'>' && *p != u'"')
            ++p;
        out.append(run, p - run);
        if (p == end)
            break;
        switch (p->unicode()) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        default:
            out += QLatin1String("&quot;");
            break;
        }
        ++p;
    }
}

const QLatin1String kTextCell("<td style=\"white-space: nowrap\">&nbsp;");
const QLatin1String kRightCell("<td style=\"white-space: nowrap\" align=\"right\">&nbsp;");
const QLatin1String kCellEnd("</td>");

} // namespace

QString DataSetToHTML(const ExportTable& table, bool withHeader)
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

    QString out;
    out.reserve(qsizetype(rows) * qsizetype(visible.size()) * 64 + 256);
    out += QLatin1String("<html xmlns=\"http://www.w3.org/1999/xhtml\">");
    out += QLatin1String("<head></head><body>");
    out += QLatin1String("<table border=1 width=\"100%\">");
    if (withHeader) {
        out += QLatin1String("<tr>");
        for (int f : visible) {
            out += QLatin1String("<th style=\"white-space: nowrap; background:#e0e0e0;\">");
            appendEscaped(out, table.displayLabel(f));
            out += QLatin1String("</th>");
        }
        out += QLatin1String("</tr>");
    }
    for (int r = 0; r < rows; ++r) {
        out += QLatin1String("<tr>");
        for (int f : visible) {
            switch (types[size_t(f)]) {
            case ExportFieldType::Text:
                out += kTextCell;
                appendEscaped(out, table.text(r, f));
                out += kCellEnd;
                break;
            case ExportFieldType::Boolean:
                // A cell of its own, so the row stays in step with the header.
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
        out += QLatin1String("</tr>");
    }
    out += QLatin1String("</table></body>");
    return out;
}

QByteArray DataSetToHTMLFileBytes(const ExportTable& table)
{
    QByteArray bytes("\xEF\xBB\xBF");
    bytes += DataSetToHTML(table, true).toUtf8();
    bytes += "\r\n";
    return bytes;
}

bool DataSetToHTMLFile(const ExportTable& table, const QString& fileName, QString* error)
{
    return SafeWriteFile(fileName, DataSetToHTMLFileBytes(table), error);
}
