#include "GridTools.h"

#include "MonitorTableModel.h"

#include <QFontMetricsF>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLocale>
#include <QHash>
#include <QSet>
#include <QTableView>

#include <algorithm>
#include <limits>
#include <array>
#include <cmath>

int FLastFoundColumn = -1;

namespace {

// Display updates stay off for the life of the object, also on an early return.
class UpdatesSuspended
{
public:
    explicit UpdatesSuspended(QWidget* w) : m_w(w), m_was(w->updatesEnabled()) { m_w->setUpdatesEnabled(false); }
    ~UpdatesSuspended() { m_w->setUpdatesEnabled(m_was); }

private:
    QWidget* m_w;
    bool m_was;
};

// Exact widths are costly with 50,000 rows; a sum of cached character advances is cheap and close.
// Texts are measured exactly from the widest estimate down, until no estimate could beat the best.
class WidthFinder
{
public:
    explicit WidthFinder(const QFont& font) : m_fm(font) { m_advance.fill(-1); }

    qreal exact(const QString& s) const { return m_fm.horizontalAdvance(s); }

    qreal estimate(const QString& s)
    {
        qreal w = 0;
        for (QChar c : s) {
            const ushort u = c.unicode();
            if (u >= m_advance.size())
                return exact(s); // outside the cached range: measure the real thing
            if (m_advance[u] < 0)
                m_advance[u] = m_fm.horizontalAdvance(c);
            w += m_advance[u];
        }
        return w;
    }

    template <typename TextAt> qreal widest(int count, TextAt textAt, qreal atLeast)
    {
        const QString pad = QStringLiteral("  ");
        std::vector<std::pair<qreal, int>> est;
        est.reserve(size_t(count));
        for (int r = 0; r < count; ++r)
            est.emplace_back(estimate(textAt(r)), r);
        std::sort(est.begin(), est.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        const qreal padW = exact(pad);
        qreal best = atLeast;
        QSet<QString> measured;
        for (const auto& [e, r] : est) {
            // Kerning and shaping move a width by a few per cent at most.
            if (e * 1.1 + 2 + padW < best)
                break;
            const QString& s = textAt(r);
            if (measured.contains(s))
                continue;
            measured.insert(s);
            best = std::max(best, exact(s + pad));
        }
        return best;
    }

private:
    QFontMetricsF m_fm;
    std::array<qreal, 0x250> m_advance;
};

} // namespace

void SizeTrafficColumns(QTableView* grid)
{
    const auto* table = grid ? qobject_cast<const MonitorTableModel*>(grid->model()) : nullptr;
    if (!table || table->fieldCount() == 0)
        return;
    // The cells are short numbers in human units: a column is as wide as its title or the widest such text,
    // whatever the rows hold.
    static const QString widest[kTrafficColumnCount] = {QStringLiteral("88.8 MB"),   QStringLiteral("88.8 MB"),
                                                        QStringLiteral("88.8 MB/s"), QStringLiteral("88.8 MB/s"),
                                                        QStringLiteral("8888 ms"),   QStringLiteral("888888")};
    const QFontMetricsF fm(grid->font());
    const QString pad = QStringLiteral("  ");
    for (int c = 0; c < kTrafficColumnCount; ++c) {
        const int col = table->fieldCount() + c;
        const qreal width = std::max(fm.horizontalAdvance(table->headerData(col, Qt::Horizontal).toString() + pad),
                                     fm.horizontalAdvance(widest[c] + pad));
        grid->setColumnWidth(col, std::max(int(std::ceil(width)) + 8, grid->horizontalHeader()->sectionSizeHint(col)));
    }
}

void AutoSizeColumns(QTableView* grid)
{
    QAbstractItemModel* model = grid ? grid->model() : nullptr;
    if (!model)
        return;
    UpdatesSuspended suspended(grid);
    const QModelIndex current = grid->currentIndex();
    WidthFinder finder(grid->font());
    const auto* table = qobject_cast<const MonitorTableModel*>(model);
    const int rows = model->rowCount();
    const QFontMetricsF titleFm(grid->font());
    SizeTrafficColumns(grid);
    for (int col = 0; col < (table ? table->fieldCount() : model->columnCount()); ++col) {
        const qreal titleW = titleFm.horizontalAdvance(model->headerData(col, Qt::Horizontal).toString() + "  ");
        qreal width;
        if (table) {
            width = finder.widest(
                rows, [&](int r) -> const QString& { return table->text(r, col); }, titleW);
        } else {
            QString tmp;
            width = finder.widest(
                rows,
                [&](int r) -> const QString& {
                    tmp = model->index(r, col).data().toString();
                    return tmp;
                },
                titleW);
        }
        // Measured with the grid's font; the bold title would then lose its last letters, so the
        // column is at least as wide as the header needs to show it whole.
        grid->setColumnWidth(col, std::max(int(std::ceil(width)) + 8, grid->horizontalHeader()->sectionSizeHint(col)));
    }
    if (current.isValid())
        grid->setCurrentIndex(current);
}

ColumnWidthPlan PlanColumnWidths(const QFont& font, const std::vector<QString>& cells, int fields)
{
    ColumnWidthPlan plan;
    if (fields <= 0)
        return plan;
    plan.order.resize(size_t(fields));
    plan.exact.resize(size_t(fields));
    WidthFinder finder(font);
    const QString pad = QStringLiteral("  ");
    const qreal padW = finder.exact(pad);
    const size_t rows = cells.size() / size_t(fields);
    for (int col = 0; col < fields; ++col) {
        auto& est = plan.order[size_t(col)];
        est.reserve(rows);
        for (size_t r = 0; r < rows; ++r) {
            // Rounded up, so the estimate still never falls below the width it stands for.
            const qreal e = finder.estimate(cells[r * size_t(fields) + size_t(col)]);
            float f = float(e);
            if (qreal(f) < e)
                f = std::nextafter(f, std::numeric_limits<float>::infinity());
            est.emplace_back(f, int(r));
        }
        std::sort(est.begin(), est.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        auto& exact = plan.exact[size_t(col)];
        qreal best = 0;
        QHash<QString, qreal> measured;
        for (const auto& [e, r] : est) {
            if (e * 1.1 + 2 + padW < best)
                break;
            const QString& s = cells[size_t(r) * size_t(fields) + size_t(col)];
            auto it = measured.constFind(s);
            if (it == measured.cend())
                it = measured.insert(s, finder.exact(s + pad));
            exact.push_back(*it);
            best = std::max(best, *it);
        }
    }
    return plan;
}

void AutoSizeColumns(QTableView* grid, const ColumnWidthPlan& plan)
{
    auto* table = grid ? qobject_cast<const MonitorTableModel*>(grid->model()) : nullptr;
    if (!table || plan.order.size() != size_t(table->fieldCount()) || plan.exact.size() != plan.order.size())
        return AutoSizeColumns(grid);
    UpdatesSuspended suspended(grid);
    const QModelIndex current = grid->currentIndex();
    const QFontMetricsF fm(grid->font());
    const QString pad = QStringLiteral("  ");
    const qreal padW = fm.horizontalAdvance(pad);
    SizeTrafficColumns(grid);
    for (int col = 0; col < table->fieldCount(); ++col) {
        qreal best = fm.horizontalAdvance(table->headerData(col, Qt::Horizontal).toString() + pad);
        const auto& order = plan.order[size_t(col)];
        const auto& exact = plan.exact[size_t(col)];
        for (size_t i = 0; i < order.size(); ++i) {
            const auto& [e, stored] = order[i];
            if (e * 1.1 + 2 + padW < best)
                break;
            if (stored >= table->storedRowCount() || table->shownRow(stored) < 0)
                continue; // filtered out
            best = std::max(best, i < exact.size() ? exact[i] : fm.horizontalAdvance(table->storedText(stored, col) + pad));
        }
        grid->setColumnWidth(col, std::max(int(std::ceil(best)) + 8, grid->horizontalHeader()->sectionSizeHint(col)));
    }
    if (current.isValid())
        grid->setCurrentIndex(current);
}

bool FindInGrid(const QString& text, QTableView* grid)
{
    QAbstractItemModel* model = grid ? grid->model() : nullptr;
    if (!model || model->rowCount() == 0)
        return false;
    const int rows = model->rowCount();
    const int cols = model->columnCount();
    const QLocale locale; // the user's, for case rules such as the Turkish dotless i
    const QString needle = locale.toLower(text);
    // The locale's rules are costly per cell; where they lower "I" to "i", an ASCII text lowers the
    // same either way, and most cells (addresses, states, program names) are ASCII.
    const bool asciiAsUsual = locale.toLower(QStringLiteral("I")) == QLatin1String("i");
    auto lower = [&](const QString& s) {
        const bool ascii = std::all_of(s.cbegin(), s.cend(), [](QChar c) { return c.unicode() < 0x80; });
        return asciiAsUsual && ascii ? s.toLower() : locale.toLower(s);
    };
    const int start = std::max(grid->currentIndex().row(), 0); // 0-based here
    UpdatesSuspended suspended(grid);

    const auto* table = qobject_cast<const MonitorTableModel*>(model);
    // Hidden columns (the traffic columns not chosen) are not searched, nor traffic columns without figures.
    std::vector<uint8_t> searched(static_cast<size_t>(cols));
    for (int c = 0; c < cols; ++c)
        searched[size_t(c)] =
            !grid->isColumnHidden(c) && !(table && c >= table->fieldCount() && table->storedTraffic().empty());
    auto matches = [&](int r, int c) {
        if (needle.isEmpty() || !searched[size_t(c)])
            return false; // an empty text matches nothing
        if (table && table->isClosedRow(r))
            return false; // a closed row is no part of the table
        const QString cell = table && c < table->fieldCount() ? table->text(r, c) : model->index(r, c).data().toString();
        return lower(cell).contains(needle);
    };
    auto select = [&](int r, int c) {
        const QModelIndex idx = model->index(r, c);
        grid->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect);
        grid->scrollTo(idx);
        FLastFoundColumn = c;
        return true;
    };

    // Cells are visited in reading order from the one after the last match, wrapping at the end, up to
    // and including the last match itself: a match is never missed, the only one included.
    const int col = FLastFoundColumn >= 0 ? std::min(FLastFoundColumn + 1, cols) : 0;
    const qint64 cells = qint64(rows) * cols;
    const qint64 first = qint64(start) * cols + col;
    for (qint64 k = 0; k < cells; ++k) {
        const qint64 at = (first + k) % cells;
        const int row = int(at / cols);
        const int c = int(at % cols);
        if (matches(row, c))
            return select(row, c);
    }

    const QModelIndex back = model->index(start, std::max(grid->currentIndex().column(), 0));
    grid->selectionModel()->setCurrentIndex(back, QItemSelectionModel::ClearAndSelect);
    FLastFoundColumn = -1;
    return false;
}
