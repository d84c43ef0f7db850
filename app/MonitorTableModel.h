#pragma once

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
 */
class MonitorTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static const QColor kRemoteRowColor; ///< silver, for rows with a remote endpoint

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
    const QString& columnTitle(int column) const { return m_titles[size_t(column)]; }
    void setColumnTitle(int column, const QString& title);

    int recordCount() const { return m_rowCount; }
    /** @brief The text of a field of a row (row in table order). */
    const QString& text(int row, int field) const { return m_cells[size_t(row) * m_fields.size() + size_t(field)]; }
    /** @brief Empties the table (fields stay). */
    void clear();
    /** @brief Replaces all rows at once; cells holds fieldCount() texts per row. */
    void setRows(std::vector<QString>&& cells);
    /** @brief Appends one row of texts by position. */
    void appendRow(const QStringList& texts);

    const QString& sortOrder() const { return m_sortOrder; }
    /** @brief Sets the sort order and reorders the rows (stable); empty keeps the current order. */
    void setSortOrder(const QString& order);

    /** @brief Whether the row has a remote endpoint (its "Remote IP and Port" text is not blank). */
    bool hasRemote(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<MonitorField> m_fields;
    std::vector<QString> m_labels;
    std::vector<QString> m_titles;
    std::vector<QString> m_cells;
    int m_rowCount = 0;
    int m_remoteField = -1;
    QString m_sortOrder;
};
