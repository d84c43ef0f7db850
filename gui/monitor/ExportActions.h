#pragma once

#include "ExportTable.h"

#include <QDateTime>
#include <QString>

#include <vector>

class MonitorTableModel;
class UiSeam;

/** @brief The monitor table as the writers see it: the rows shown, without closed ones, read in place. */
class MonitorExportTable : public ExportTable
{
public:
    explicit MonitorExportTable(const MonitorTableModel& model);

    int fieldCount() const override;
    QString fieldName(int field) const override;
    QString displayLabel(int field) const override;
    int rowCount() const override;
    QVariant value(int row, int field) const override { return text(row, field); }
    bool isNull(int, int) const override { return false; }
    QString text(int row, int field) const override;

private:
    const MonitorTableModel& m_model;
    std::vector<int> m_rows; ///< shown row of each exported row
};

/**
 * @brief The JSON export command: proposes prefix_<stamp>.JSON in the data folder's "JSON" folder,
 * asks for the file name and writes the table with the busy cursor. An empty table does nothing;
 * failures end in an error box with the reason.
 */
void ExportToJSON(const ExportTable& table, const QString& prefix, UiSeam& seam,
                  const QDateTime& now = QDateTime::currentDateTime());

/**
 * @brief The HTML export command: as ExportToJSON with the folder "HTML" and the name
 * prefix_<stamp>.html; the written file is opened with the desktop when `openAfterwards`.
 */
void ExportToHTML(const ExportTable& table, const QString& prefix, UiSeam& seam, bool openAfterwards,
                  const QDateTime& now = QDateTime::currentDateTime());

/**
 * @brief The spreadsheet export command: writes the table as prefix_<stamp>.xlsx (a free name) in the
 * folder "XLSX" with the busy cursor, then opens it with the desktop's spreadsheet program.
 */
void ExportToExcel(const ExportTable& table, const QString& prefix, UiSeam& seam,
                   const QDateTime& now = QDateTime::currentDateTime());
