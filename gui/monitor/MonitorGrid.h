#pragma once

#include <QTableView>

class MonitorTableModel;

/**
 * @brief The grid of the monitor table. Screen readers see a table of its shown columns only (a hidden column
 * is no column to them), made of cells created when asked for, and can give it the focus. While it has no row it says in its empty area how to fill it (a hint
 * the window sets, also read by screen readers as its description). The last shown column takes the room the
 * others leave, so a wide window has no empty band at the right: each column keeps the width set for it (by
 * setColumnWidth or by the user), and only the last one is drawn wider.
 */
class MonitorGrid : public QTableView
{
    Q_OBJECT
public:
    explicit MonitorGrid(QWidget* parent = nullptr);

    /** @brief The text shown while the grid has no row. */
    void setEmptyHint(const QString& hint);
    const QString& emptyHint() const { return m_emptyHint; }
    /** @brief Whether the grid shows its hint now. */
    bool showsEmptyHint() const;

    /** @brief The width a column needs, whatever the grid adds to the last one. */
    int naturalWidth(int column) const;
    /** @brief Gives the room left at the right to the last shown column (after a column is shown or hidden). */
    void fillWidth();

    void setModel(QAbstractItemModel* model) override;

    /** @brief The logical columns shown, in the order shown: what screen readers see as the table's columns. */
    std::vector<int> shownColumns() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Focus and selection are announced as cells of the table screen readers see (hidden columns left out).
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateDescription();

    QString m_emptyHint;
    std::vector<int> m_natural; ///< per column, the width set or dragged; 0 while none was
    bool m_filling = false;
};
