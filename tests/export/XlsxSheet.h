#pragma once

// The first sheet of a workbook read back: cell texts, bold cells, column widths and selection.
#include "ZipReader.h"

#include <QMap>
#include <QStringList>
#include <QXmlStreamReader>

struct XlsxSheet
{
    bool ok = false;
    QMap<QString, QString> cells; ///< "A1" -> text
    QMap<QString, bool> bold;     ///< "A1" -> whether the cell's style is bold
    QMap<int, double> widths;     ///< 1-based column -> width
    QMap<int, bool> boldRows;     ///< 1-based row -> whether the row's own format (for cells not written) is bold
    QString dimension;            ///< the used range, "A1:F3"
    QString selection;

    /** @brief The column letters of a 0-based column index ("A", ..., "BZ"). */
    static QString column(int index)
    {
        QString name;
        for (int n = index + 1; n > 0; n = (n - 1) / 26)
            name.prepend(QChar(u'A' + (n - 1) % 26));
        return name;
    }

    static XlsxSheet read(const QString& path)
    {
        XlsxSheet sheet;
        const auto zip = zipreader::readZip(path);
        if (!zip.contains(QStringLiteral("xl/worksheets/sheet1.xml")))
            return sheet;

        QStringList shared;
        QXmlStreamReader ss(zip.value(QStringLiteral("xl/sharedStrings.xml")));
        while (!ss.atEnd())
            if (ss.readNext() == QXmlStreamReader::StartElement && ss.name() == QLatin1String("t"))
                shared << ss.readElementText();

        // Which cell formats use a bold font.
        QList<bool> boldFonts;
        QList<bool> boldXfs;
        QXmlStreamReader st(zip.value(QStringLiteral("xl/styles.xml")));
        bool inFonts = false;
        bool inCellXfs = false;
        while (!st.atEnd()) {
            const auto token = st.readNext();
            if (token == QXmlStreamReader::StartElement) {
                if (st.name() == QLatin1String("fonts"))
                    inFonts = true;
                else if (st.name() == QLatin1String("cellXfs"))
                    inCellXfs = true;
                else if (inFonts && st.name() == QLatin1String("font"))
                    boldFonts << false;
                else if (inFonts && st.name() == QLatin1String("b"))
                    boldFonts.last() = true;
                else if (inCellXfs && st.name() == QLatin1String("xf"))
                    boldXfs << boldFonts.value(st.attributes().value(QLatin1String("fontId")).toInt());
            } else if (token == QXmlStreamReader::EndElement) {
                if (st.name() == QLatin1String("fonts"))
                    inFonts = false;
                else if (st.name() == QLatin1String("cellXfs"))
                    inCellXfs = false;
            }
        }

        QXmlStreamReader x(zip.value(QStringLiteral("xl/worksheets/sheet1.xml")));
        QString ref;
        QString type;
        while (!x.atEnd()) {
            if (x.readNext() != QXmlStreamReader::StartElement)
                continue;
            const auto a = x.attributes();
            if (x.name() == QLatin1String("dimension")) {
                sheet.dimension = a.value(QLatin1String("ref")).toString();
            } else if (x.name() == QLatin1String("row")) {
                if (a.value(QLatin1String("customFormat")) == QLatin1String("1"))
                    sheet.boldRows[a.value(QLatin1String("r")).toInt()] =
                        boldXfs.value(a.value(QLatin1String("s")).toInt());
            } else if (x.name() == QLatin1String("col")) {
                for (int c = a.value(QLatin1String("min")).toInt(); c <= a.value(QLatin1String("max")).toInt(); ++c)
                    sheet.widths[c] = a.value(QLatin1String("width")).toDouble();
            } else if (x.name() == QLatin1String("selection")) {
                sheet.selection = a.value(QLatin1String("activeCell")).toString();
            } else if (x.name() == QLatin1String("c")) {
                ref = a.value(QLatin1String("r")).toString();
                type = a.value(QLatin1String("t")).toString();
                sheet.bold[ref] = boldXfs.value(a.value(QLatin1String("s")).toInt());
            } else if (x.name() == QLatin1String("v")) {
                const QString v = x.readElementText();
                sheet.cells[ref] = type == QLatin1String("s") ? shared.value(v.toInt()) : v;
            } else if (x.name() == QLatin1String("t")) { // inline strings
                sheet.cells[ref] = x.readElementText();
            }
        }
        sheet.ok = !x.hasError();
        return sheet;
    }
};
