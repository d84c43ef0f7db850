// Exports of the monitor table: JSON, HTML and a workbook, each into its folder of the data folder.
#include "ExportActions.h"

#include "DataDir.h"
#include "FileDateStamp.h"
#include "HtmlWriter.h"
#include "JsonWriter.h"
#include "MonitorTableModel.h"
#include "OpenURL.h"
#include "TFrmLinkwatchT.h"
#include "UiSeam.h"
#include "XlsxWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

const QString kPrefix = QStringLiteral("LinkwatchT");

QString proposedName(const QString& prefix, const QDateTime& now, const QString& extension)
{
    return prefix + QLatin1Char('_') + QString::number(FileDateStamp(now)) + QLatin1Char('.') + extension;
}

// The export folder, or an empty text after the error box when it cannot be made.
QString exportFolder(const QString& name, UiSeam& seam)
{
    QString error;
    const QString folder = LinkwatchSubDir(name, &error);
    if (folder.isEmpty())
        seam.message(MsgKind::Error, error);
    return folder;
}

// Asks for the file; a name typed without an extension gets the default one.
QString askFileName(UiSeam& seam, const QString& proposedPath, const QString& filter, const QString& extension)
{
    QString chosen = seam.saveFileName(QStringLiteral("Save As"), proposedPath, filter, extension);
    if (!chosen.isEmpty() && QFileInfo(chosen).suffix().isEmpty())
        chosen += QLatin1Char('.') + extension;
    return chosen;
}

} // namespace

MonitorExportTable::MonitorExportTable(const MonitorTableModel& model) : m_model(model)
{
    m_rows.reserve(size_t(model.recordCount()));
    for (int r = 0; r < model.recordCount(); ++r)
        if (!model.isClosedRow(r))
            m_rows.push_back(r);
}

int MonitorExportTable::fieldCount() const
{
    return m_model.fieldCount();
}

QString MonitorExportTable::fieldName(int field) const
{
    return m_model.fieldName(field);
}

QString MonitorExportTable::displayLabel(int field) const
{
    return m_model.displayLabel(field);
}

int MonitorExportTable::rowCount() const
{
    return int(m_rows.size());
}

QString MonitorExportTable::text(int row, int field) const
{
    return m_model.text(m_rows[size_t(row)], field);
}

void ExportToJSON(const ExportTable& table, const QString& prefix, UiSeam& seam, const QDateTime& now)
{
    if (table.rowCount() == 0)
        return;
    const QString folder = exportFolder(QStringLiteral("JSON"), seam);
    if (folder.isEmpty())
        return;
    const QString path =
        askFileName(seam, folder + QLatin1Char('/') + proposedName(prefix, now, QStringLiteral("JSON")),
                    QStringLiteral("JSON File (*.JSON)"), QStringLiteral("JSON"));
    if (path.isEmpty())
        return;
    QString error;
    bool ok;
    {
        BusyCursor busy(seam);
        ok = DataSetToJSONFile(table, path, &error);
    }
    if (!ok)
        seam.message(MsgKind::Error, error);
}

void ExportToHTML(const ExportTable& table, const QString& prefix, UiSeam& seam, bool openAfterwards,
                  const QDateTime& now)
{
    if (table.rowCount() == 0)
        return;
    const QString folder = exportFolder(QStringLiteral("HTML"), seam);
    if (folder.isEmpty())
        return;
    const QString path =
        askFileName(seam, folder + QLatin1Char('/') + proposedName(prefix, now, QStringLiteral("html")),
                    QStringLiteral("HTML File (*.HTML)"), QStringLiteral("HTML"));
    if (path.isEmpty())
        return;
    QString error;
    if (!DataSetToHTMLFile(table, path, &error)) {
        seam.message(MsgKind::Error, error);
        return;
    }
    // A false answer for a path that passes the address pattern means no program took it; the
    // pattern's own failure has already been shown by OpenURL.
    if (openAfterwards && !OpenURL(seam, path) && LooksLikeUrl(path))
        seam.message(MsgKind::Error,
                     QStringLiteral("The page was saved as \"%1\", but no program could be started to open it.")
                         .arg(QDir::toNativeSeparators(path)));
}

void ExportToExcel(const ExportTable& table, const QString& prefix, UiSeam& seam, const QDateTime& now)
{
    if (table.rowCount() == 0)
        return;
    // Made before the busy cursor goes on, so its error box is not shown under it.
    const QString folder = exportFolder(QStringLiteral("XLSX"), seam);
    if (folder.isEmpty())
        return;
    QString path;
    QString error;
    bool ok = false;
    {
        BusyCursor busy(seam);
        // No dialog here, so never write over an earlier workbook (it may still be open).
        const QString base = prefix + QLatin1Char('_') + QString::number(FileDateStamp(now));
        path = folder + QLatin1Char('/') + base + QStringLiteral(".xlsx");
        for (int n = 2; QFileInfo::exists(path); ++n)
            path = folder + QLatin1Char('/') + base + QLatin1Char('_') + QString::number(n) + QStringLiteral(".xlsx");
        ok = DataSetToXLSXFile(table, path, &error);
    }
    if (!ok) {
        seam.message(MsgKind::Error, error);
        return;
    }
    if (!seam.openUrl(QUrl::fromLocalFile(path)))
        seam.message(MsgKind::Error,
                     QStringLiteral("The workbook was saved as \"%1\", but no program could be started to open it.")
                         .arg(QDir::toNativeSeparators(path)));
}

void TFrmLinkwatchT::SBExportJSONClick()
{
    ExportToJSON(MonitorExportTable(*FDMemIpConnsList), kPrefix, seam());
}

void TFrmLinkwatchT::SBHtmlClick()
{
    ExportToHTML(MonitorExportTable(*FDMemIpConnsList), kPrefix, seam(), true);
}

void TFrmLinkwatchT::BExcelClick()
{
    ExportToExcel(MonitorExportTable(*FDMemIpConnsList), kPrefix, seam());
}
