#pragma once

#include "ConnChangeTracker.h"
#include "RowFilter.h"
#include "TrafficColumns.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QString>
#include <QStringList>

#include <vector>

/// One field of the monitor table: its name (also the display label and the column title) and width.
struct MonitorField
{
    QString name;
    int width = 0;
};

/**
 * @brief The monitor table: text fields by position, rows in table order, an optional sort order
 * ("<field>:A" or "<field>:D"), and the grid column titles. Cells are stored flat, one string each.
 * Rows may carry a change mark (new, closed); a row filter hides rows. Row numbers (recordCount, text,
 * the item model) count the rows shown; closed rows are shown but are no part of the table's content.
 * After the fields come the traffic columns (TrafficColumn), numbers kept per stored row and shown in human
 * units; they are no fields: the filter, the exports and text() know the fields only.
 */
class MonitorTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static const QColor kRemoteRowColor; ///< silver, for rows with a remote endpoint
    static const QColor kNewRowColor;    ///< light green, for rows new since the refresh before
    static const QColor kClosedRowColor; ///< light red, for endpoints gone since the refresh before

    /** @brief The raw number of a traffic cell, for numeric sorting; none for a cell without a figure. */
    static constexpr int SortRole = Qt::UserRole + 1;

    explicit MonitorTableModel(QObject* parent = nullptr);

    /** @brief Replaces the field definitions (empties the table); titles and labels become the names. */
    void defineFields(const std::vector<MonitorField>& fields);
    int fieldCount() const { return int(m_fields.size()); }
    const QString& fieldName(int field) const { return m_fields[size_t(field)].name; }
    int fieldWidth(int field) const { return m_fields[size_t(field)].width; }
    /** @brief The index of a field by name, or -1. */
    int fieldIndex(const QString& name) const;
    const QString& displayLabel(int field) const { return m_labels[size_t(field)]; }
    void setDisplayLabel(int field, const QString& label);
    /** @brief The grid column of a traffic column (after the fields). */
    int trafficColumnIndex(TrafficColumn column) const { return fieldCount() + int(column); }
    /** @brief Whether a grid column is a traffic column. */
    bool isTrafficColumn(int column) const { return column >= fieldCount() && column < columnCount(); }
    const QString& columnTitle(int column) const { return m_titles[size_t(column)]; }
    void setColumnTitle(int column, const QString& title);

    /** @brief The number of rows shown. */
    int recordCount() const { return int(m_shown.size()); }
    /** @brief The text of a field of a shown row (row in table order). */
    const QString& text(int row, int field) const { return cell(m_shown[size_t(row)], field); }
    /** @brief The text of a field of a stored row, shown or not. */
    const QString& storedText(int storedRow, int field) const { return cell(storedRow, field); }
    /** @brief Empties the table (fields stay); the texts it held go to previous when given, to be freed there. */
    void clear(std::vector<QString>* previous = nullptr);
    /**
     * @brief Replaces all rows at once; cells holds fieldCount() texts per row, changes one mark per row or none,
     * traffic the figures of each row or none (the traffic columns stay empty).
     */
    void setRows(std::vector<QString>&& cells, std::vector<RowChange>&& changes = {},
                 std::vector<RowTraffic>&& traffic = {});
    /** @brief The traffic figures of each stored row; empty when the table has none. */
    const std::vector<RowTraffic>& storedTraffic() const { return m_traffic; }
    /** @brief The traffic figures of a shown row, or nullptr when the table has none. */
    const RowTraffic* traffic(int row) const
    {
        return m_traffic.empty() ? nullptr : &m_traffic[size_t(m_shown[size_t(row)])];
    }
    /** @brief Appends one row of texts by position. */
    void appendRow(const QStringList& texts);

    const QString& sortOrder() const { return m_sortOrder; }
    /**
     * @brief Sets the sort order and reorders the rows (stable); empty keeps the current order. A traffic
     * column sorts by its numbers, rows without a figure last in both directions.
     */
    void setSortOrder(const QString& order);

    /** @brief Whether the row has a remote endpoint (its "Remote IP and Port" text is not blank). */
    bool hasRemote(int row) const;

    /** @brief The change mark of a shown row. */
    RowChange rowChange(int row) const
    {
        return m_changes.empty() ? RowChange::None : m_changes[size_t(m_shown[size_t(row)])];
    }
    bool isClosedRow(int row) const { return rowChange(row) == RowChange::Closed; }
    /** @brief The background of a row: its change colour, else silver with a remote endpoint, else none. */
    QColor rowColor(int row) const;
    /** @brief Removes the closed rows and every change mark, keeping the order. */
    void dropChanges();
    /** @brief Rows held, shown or not, closed ones included. */
    int storedRowCount() const { return m_rowCount; }

    /** @brief Shows only the rows the filter text lets through (see RowFilter); kept across setRows. */
    void setRowFilter(const QString& text);
    const QString& rowFilter() const { return m_filter.text(); }
    /** @brief The stored row of a shown row, and back (-1 when that row is hidden). */
    int storedRow(int row) const { return m_shown[size_t(row)]; }
    int shownRow(int storedRow) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const QString& cell(int storedRow, int field) const
    {
        return m_cells[size_t(storedRow) * m_fields.size() + size_t(field)];
    }
    void applyFilter();
    /** @brief The column a sort order names (a field or a traffic column), or -1. */
    int sortColumn(const QString& name) const;
    /** @brief Whether the filter lets a stored row through (its row text made first when needed). */
    bool rowAccepted(int storedRow);
    void dropRowTexts();

    std::vector<MonitorField> m_fields;
    std::vector<QString> m_labels;
    std::vector<QString> m_titles;
    std::vector<QString> m_cells;
    int m_rowCount = 0;               ///< rows stored
    std::vector<int> m_shown;         ///< stored row of each shown row, ascending
    std::vector<RowChange> m_changes; ///< per stored row; empty when no row is marked
    std::vector<RowTraffic> m_traffic; ///< per stored row; empty when the table has no figures
    RowFilter m_filter;
    QString m_rowTexts; ///< lower-case texts of the stored rows for the filter, made when first needed
    QByteArray m_asciiRowTexts; ///< the same in bytes instead, when every cell is in ASCII (the usual case)
    bool m_rowTextsAscii = false;
    std::vector<std::pair<qsizetype, qsizetype>> m_rowTextSpans; ///< per stored row: start and length
    int m_remoteField = -1;
    QString m_sortOrder;
};
