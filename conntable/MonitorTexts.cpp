#include "MonitorTexts.h"

#include <algorithm>

const QStringList& MonitorFieldNames()
{
    static const QStringList names = [] {
        QStringList list;
        for (const std::string_view name : MonitorFieldNameList())
            list << QText(name);
        return list;
    }();
    return names;
}

const QString& QtRowTextMaker::shared(int column, const std::string& text)
{
    auto& cache = m_shared[column];
    auto it = cache.find(text);
    if (it == cache.end())
        it = cache.emplace(text, QText(text)).first;
    return it->second;
}

void QtRowTextMaker::texts(const TConnInfo& c, QString (&out)[6])
{
    m_maker.texts(c, m_row);
    for (int i = 0; i < 6; ++i) {
        // The address columns hardly repeat; the others do, row after row.
        if (i == 1 || i == 2)
            out[i] = QText(m_row[i]);
        else
            out[i] = shared(i, m_row[i]);
    }
}

std::vector<QString> MonitorRowTexts(const TConnRows& rows)
{
    std::vector<QString> cells;
    cells.reserve(rows.size() * 6);
    QtRowTextMaker maker;
    QString row[6];
    for (const TConnInfo& c : rows) {
        maker.texts(c, row);
        for (QString& t : row)
            cells.push_back(std::move(t));
    }
    return cells;
}

void LiveTableTexts(const ConnChangeTracker& tracker, const TConnRows& rows, std::vector<QString>& cells,
                    std::vector<RowChange>& changes)
{
    // The current rows' texts go straight to their place in the table: a first table of them, merged into a
    // second, would hold both arrays at once, and a large snapshot's is megabytes.
    const TConnRows& closed = tracker.closedRows();
    const std::vector<uint8_t>& ownerKnown = tracker.closedOwnerKnown();
    const std::vector<uint8_t>& isNew = tracker.newFlags();
    std::vector<QString> closedCells = MonitorRowTexts(closed);
    const QString closedText = QText(ConnStateNames[1]);
    std::vector<size_t> order(closed.size());
    for (size_t k = 0; k < order.size(); ++k) {
        order[k] = k;
        closedCells[k * 6 + 3] = closedText;
        if (!ownerKnown[k])
            closedCells[k * 6 + 4].clear();
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return SnapshotOrderLess(closed[a], closed[b]); });

    // Merge: each closed row goes before the first current row that sorts after it.
    cells.clear();
    cells.reserve((rows.size() + order.size()) * 6);
    changes.clear();
    changes.reserve(rows.size() + order.size());
    auto takeClosed = [&](size_t k) {
        for (size_t f = 0; f < 6; ++f)
            cells.push_back(std::move(closedCells[k * 6 + f]));
        changes.push_back(RowChange::Closed);
    };
    QtRowTextMaker maker;
    QString row[6];
    size_t next = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        while (next < order.size() && SnapshotOrderLess(closed[order[next]], rows[r]))
            takeClosed(order[next++]);
        maker.texts(rows[r], row);
        for (QString& t : row)
            cells.push_back(std::move(t));
        changes.push_back(r < isNew.size() && isNew[r] ? RowChange::New : RowChange::None);
    }
    while (next < order.size())
        takeClosed(order[next++]);
}
