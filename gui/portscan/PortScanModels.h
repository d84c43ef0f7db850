#pragma once

#include "ScanHistory.h"

#include <QAbstractTableModel>

#include <vector>

/// One open port found by a scan.
struct OpenPortRow
{
    QString host;
    int port = 0;
    QString description;
};

/**
 * @brief `TableIPPORT`: the open ports of the latest scan, always ordered by host ignoring case, then by
 * port; the same port of a host may appear twice.
 */
class TableIPPORTModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    /** @brief Inserts a row at its place in the index order. */
    void append(const OpenPortRow& row);
    void clear();
    const OpenPortRow& row(int i) const { return m_rows[size_t(i)]; }

    /** @brief Display widths of the fields in characters. */
    static int displayWidth(int column);

private:
    std::vector<OpenPortRow> m_rows;
};

/// The history view: "select * from portscanhistory order by host", flags shown as "Yes" or "No".
class HistoryViewModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 6; }
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void setRows(std::vector<HistoryRow> rows);
    const HistoryRow& row(int i) const { return m_rows[size_t(i)]; }
    /** @brief Display widths in characters; 0 for the default width. */
    static int displayWidth(int column);

    /** @brief The text of a flag column: "Yes" for 1, else "No". */
    static QString SelPortscanhistoryKNOWPORTGetText(int value);
    static QString SelPortscanhistoryISPORTLISTGetText(int value) { return SelPortscanhistoryKNOWPORTGetText(value); }

private:
    std::vector<HistoryRow> m_rows;
};
