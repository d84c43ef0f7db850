#include "MonitorGrid.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace {

class GridAccessible;

// A cell of the table screen readers see: a shown row and a logical column of the grid (row -1: the title).
class GridCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface
{
public:
    GridCellAccessible(MonitorGrid* grid, int row, int column) : m_grid(grid), m_row(row), m_column(column) {}

    bool isValid() const override
    {
        return m_grid && m_grid->model() && m_row < m_grid->model()->rowCount() &&
               m_column < m_grid->model()->columnCount();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_grid ? m_grid->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_grid.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        if (m_row < 0)
            return t == QAccessible::Name ? m_grid->model()->headerData(m_column, Qt::Horizontal).toString() : QString();
        const QModelIndex index = m_grid->model()->index(m_row, m_column);
        switch (t) {
        case QAccessible::Name:
            if (const QVariant told = index.data(Qt::AccessibleTextRole); told.isValid())
                return told.toString();
            return index.data().toString();
        case QAccessible::Description: // a change mark: "new", "closed"
            return index.data(Qt::AccessibleDescriptionRole).toString();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        if (m_row < 0) {
            const QHeaderView* h = m_grid->horizontalHeader();
            const QRect r(h->sectionViewportPosition(m_column), 0, h->sectionSize(m_column), h->height());
            return {h->viewport()->mapToGlobal(r.topLeft()), r.size()};
        }
        const QRect r = m_grid->visualRect(m_grid->model()->index(m_row, m_column));
        return {m_grid->viewport()->mapToGlobal(r.topLeft()), r.size()};
    }
    QAccessible::Role role() const override { return m_row < 0 ? QAccessible::ColumnHeader : QAccessible::Cell; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const QRect shown = rect();
        s.invisible = !m_grid->isVisible() ||
                      !QRect(m_grid->viewport()->mapToGlobal(QPoint(0, 0)), m_grid->viewport()->size()).intersects(shown);
        if (m_row < 0)
            return s;
        const QModelIndex index = m_grid->model()->index(m_row, m_column);
        s.readOnly = true;
        s.selectable = true;
        s.focusable = true;
        s.selected = isSelected();
        s.focused = m_grid->hasFocus() && m_grid->currentIndex() == index;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
    }

    bool isSelected() const override
    {
        return isValid() && m_row >= 0 && m_grid->selectionModel() &&
               m_grid->selectionModel()->isSelected(m_grid->model()->index(m_row, m_column));
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override;
    int rowIndex() const override { return m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    QPointer<MonitorGrid> m_grid;
    int m_row;
    int m_column;
};

// The grid as a table of its shown columns. Its children are the title cells, then the cells row by row; each
// is made when first asked for and forgotten when the table changes, so a refresh of 50,000 rows costs only
// what a screen reader looked at. Being a widget's interface it offers the focus action.
class GridAccessible : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    explicit GridAccessible(MonitorGrid* grid) : QAccessibleWidget(grid, QAccessible::Table) {}
    ~GridAccessible() override { forget(); }

    MonitorGrid* grid() const { return static_cast<MonitorGrid*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // --- the tree
    int childCount() const override { return (rowCount() + 1) * columnCount(); }
    QAccessibleInterface* child(int index) const override
    {
        const int columns = columnCount();
        if (index < 0 || columns == 0 || index >= childCount())
            return nullptr;
        return cellOf(index / columns - 1, index % columns);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const QAccessibleTableCellInterface* cell =
            child ? const_cast<QAccessibleInterface*>(child)->tableCellInterface() : nullptr;
        if (!cell || cell->table() != this)
            return -1;
        const int column = cell->columnIndex();
        return column < 0 ? -1 : (cell->rowIndex() + 1) * columnCount() + column;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        MonitorGrid* g = grid();
        const QPoint inHeader = g->horizontalHeader()->viewport()->mapFromGlobal(QPoint(x, y));
        if (g->horizontalHeader()->viewport()->rect().contains(inHeader)) {
            const int column = g->horizontalHeader()->logicalIndexAt(inHeader.x());
            return column < 0 ? nullptr : headerOf(column);
        }
        const QModelIndex index = g->indexAt(g->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? cellOf(index.row(), shownIndex(index.column())) : nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        const QModelIndex current = grid()->currentIndex();
        if (!grid()->hasFocus() || !current.isValid())
            return nullptr;
        return cellOf(current.row(), shownIndex(current.column()));
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return grid()->accessibleName();
        if (t == QAccessible::Description)
            return grid()->accessibleDescription();
        return QAccessibleWidget::text(t);
    }

    // --- the table
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override
    {
        if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
            return nullptr;
        return cellOf(row, column);
    }
    int selectedCellCount() const override { return int(selected().size()); }
    QList<QAccessibleInterface*> selectedCells() const override
    {
        QList<QAccessibleInterface*> cells;
        for (const QModelIndex& index : selected())
            if (const int column = shownIndex(index.column()); column >= 0)
                cells << cellOf(index.row(), column);
        return cells;
    }
    QString columnDescription(int column) const override
    {
        const std::vector<int> columns = grid()->shownColumns();
        return column >= 0 && size_t(column) < columns.size()
                   ? grid()->model()->headerData(columns[size_t(column)], Qt::Horizontal).toString()
                   : QString();
    }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    int columnCount() const override { return int(grid()->shownColumns().size()); }
    int rowCount() const override { return grid()->model() ? grid()->model()->rowCount() : 0; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    // The grid selects one cell at a time: whole rows and columns are not offered.
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent*) override { forget(); }

    /** @brief The cell of a shown row and a column of the table screen readers see (row -1: its title). */
    QAccessibleInterface* cellOf(int row, int shownColumn) const
    {
        const std::vector<int> columns = grid()->shownColumns();
        if (shownColumn < 0 || size_t(shownColumn) >= columns.size())
            return nullptr;
        const int column = columns[size_t(shownColumn)];
        const quint64 key = (quint64(quint32(row + 1)) << 32) | quint32(column);
        if (const auto it = m_cells.constFind(key); it != m_cells.cend())
            if (QAccessibleInterface* cell = QAccessible::accessibleInterface(*it))
                return cell;
        QAccessibleInterface* cell = new GridCellAccessible(grid(), row, column);
        m_cells.insert(key, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }
    QAccessibleInterface* headerOf(int column) const { return cellOf(-1, shownIndex(column)); }
    /** @brief The place of a logical column among the shown ones, or -1 when it is hidden. */
    int shownIndex(int column) const
    {
        const std::vector<int> columns = grid()->shownColumns();
        const auto it = std::find(columns.begin(), columns.end(), column);
        return it == columns.end() ? -1 : int(it - columns.begin());
    }
    /** @brief Forgets every cell made (after the rows or the columns changed). */
    void forget()
    {
        for (const QAccessible::Id id : std::as_const(m_cells))
            QAccessible::deleteAccessibleInterface(id);
        m_cells.clear();
    }

private:
    QModelIndexList selected() const
    {
        return grid()->selectionModel() ? grid()->selectionModel()->selectedIndexes() : QModelIndexList();
    }

    mutable QHash<quint64, QAccessible::Id> m_cells;
};

QList<QAccessibleInterface*> GridCellAccessible::columnHeaderCells() const
{
    if (m_row < 0 || !isValid())
        return {};
    auto* table = static_cast<GridAccessible*>(QAccessible::queryAccessibleInterface(m_grid.data()));
    QAccessibleInterface* header = table ? table->headerOf(m_column) : nullptr;
    return header ? QList<QAccessibleInterface*>{header} : QList<QAccessibleInterface*>{};
}

int GridCellAccessible::columnIndex() const
{
    auto* table = m_grid ? static_cast<GridAccessible*>(QAccessible::queryAccessibleInterface(m_grid.data())) : nullptr;
    return table ? table->shownIndex(m_column) : -1;
}

QAccessibleInterface* gridFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("MonitorGrid") && object && object->isWidgetType())
        return new GridAccessible(static_cast<MonitorGrid*>(object));
    return nullptr;
}

// The table's interface, whose cells are announced (nullptr while screen readers are away).
GridAccessible* tableOf(MonitorGrid* grid)
{
    return QAccessible::isActive() ? static_cast<GridAccessible*>(QAccessible::queryAccessibleInterface(grid))
                                   : nullptr;
}

} // namespace

MonitorGrid::MonitorGrid(QWidget* parent) : QTableView(parent)
{
    static const bool installed = (QAccessible::installFactory(gridFactory), true);
    Q_UNUSED(installed);
    QHeaderView* header = horizontalHeader();
    // A width set (by the program or by the user's drag) is the column's own from then on.
    connect(header, &QHeaderView::sectionResized, this, [this](int column, int oldSize, int size) {
        if (m_filling)
            return;
        // Hidden (to 0) or shown again (from 0, at the width it had): not a width set for the column.
        if (size <= 0 || oldSize <= 0 || horizontalHeader()->isSectionHidden(column)) {
            fillWidth();
            return;
        }
        if (size_t(column) >= m_natural.size())
            m_natural.resize(size_t(column) + 1, 0);
        m_natural[size_t(column)] = size;
        fillWidth();
    });
    connect(header, &QHeaderView::sectionCountChanged, this, [this] { fillWidth(); });
    // A column shown or hidden changes the table screen readers see: the cells made so far no longer fit it.
    connect(header, &QHeaderView::sectionResized, this, [this](int, int oldSize, int size) {
        if ((oldSize == 0) != (size == 0))
            if (GridAccessible* table = tableOf(this)) {
                table->forget();
                QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::ModelReset);
                QAccessible::updateAccessibility(&event);
            }
    });
}

void MonitorGrid::setModel(QAbstractItemModel* model)
{
    QTableView::setModel(model);
    if (!model)
        return;
    connect(model, &QAbstractItemModel::modelReset, this, &MonitorGrid::updateDescription);
    connect(model, &QAbstractItemModel::rowsInserted, this, &MonitorGrid::updateDescription);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &MonitorGrid::updateDescription);
    updateDescription();
}

void MonitorGrid::setEmptyHint(const QString& hint)
{
    m_emptyHint = hint;
    updateDescription();
    viewport()->update();
}

bool MonitorGrid::showsEmptyHint() const
{
    return model() && model()->rowCount() == 0 && !m_emptyHint.isEmpty();
}

void MonitorGrid::updateDescription()
{
    const QString description = showsEmptyHint() ? m_emptyHint : QString();
    if (accessibleDescription() != description)
        setAccessibleDescription(description);
}

int MonitorGrid::naturalWidth(int column) const
{
    const int set = size_t(column) < m_natural.size() ? m_natural[size_t(column)] : 0;
    return set > 0 ? set : columnWidth(column);
}

void MonitorGrid::fillWidth()
{
    const QHeaderView* header = horizontalHeader();
    const int count = header->count();
    int last = -1;
    int used = 0;
    for (int visual = 0; visual < count; ++visual) {
        const int column = header->logicalIndex(visual);
        if (header->isSectionHidden(column))
            continue;
        last = column;
        used += naturalWidth(column);
    }
    if (last < 0)
        return;
    m_filling = true;
    // Every other column at its own width, the last one also given what is left of the grid's width.
    for (int visual = 0; visual < count; ++visual) {
        const int column = header->logicalIndex(visual);
        if (!header->isSectionHidden(column) && column != last && columnWidth(column) != naturalWidth(column))
            setColumnWidth(column, naturalWidth(column));
    }
    const int room = viewport()->width() - used;
    const int wanted = naturalWidth(last) + std::max(room, 0);
    if (columnWidth(last) != wanted)
        setColumnWidth(last, wanted);
    m_filling = false;
}

void MonitorGrid::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    fillWidth();
}

void MonitorGrid::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    if (!showsEmptyHint())
        return;
    QPainter p(viewport());
    p.setPen(palette().color(QPalette::PlaceholderText));
    const QRect area = viewport()->rect().adjusted(24, 24, -24, -24);
    p.drawText(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_emptyHint);
}

std::vector<int> MonitorGrid::shownColumns() const
{
    std::vector<int> columns;
    const QHeaderView* header = horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual)
        if (const int column = header->logicalIndex(visual); !header->isSectionHidden(column))
            columns.push_back(column);
    return columns;
}

void MonitorGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // The table view's own announcement counts hidden columns; this one names the cell screen readers see.
    QAbstractItemView::currentChanged(current, previous);
    if (GridAccessible* table = tableOf(this); table && current.isValid() && hasFocus())
        if (QAccessibleInterface* cell = table->cellOf(current.row(), table->shownIndex(current.column()))) {
            QAccessibleEvent event(cell, QAccessible::Focus);
            QAccessible::updateAccessibility(&event);
        }
}

void MonitorGrid::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QAbstractItemView::selectionChanged(selected, deselected);
    GridAccessible* table = tableOf(this);
    if (!table)
        return;
    for (const auto& [indexes, kind] : {std::pair{selected.indexes(), QAccessible::SelectionAdd},
                                        std::pair{deselected.indexes(), QAccessible::SelectionRemove}})
        for (const QModelIndex& index : indexes)
            if (QAccessibleInterface* cell = table->cellOf(index.row(), table->shownIndex(index.column()))) {
                QAccessibleEvent event(cell, kind);
                QAccessible::updateAccessibility(&event);
            }
}
