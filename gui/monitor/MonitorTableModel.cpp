#include "MonitorTableModel.h"

#include <algorithm>
#include <numeric>

const QColor MonitorTableModel::kRemoteRowColor(192, 192, 192);
const QColor MonitorTableModel::kNewRowColor(144, 238, 144);
const QColor MonitorTableModel::kClosedRowColor(255, 182, 193);

MonitorTableModel::MonitorTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void MonitorTableModel::defineFields(const std::vector<MonitorField>& fields)
{
    beginResetModel();
    m_fields = fields;
    m_labels.clear();
    m_titles.clear();
    for (const MonitorField& f : m_fields) {
        m_labels.push_back(f.name);
        m_titles.push_back(f.name);
    }
    if (!m_fields.empty())
        for (int c = 0; c < kTrafficColumnCount; ++c) {
            m_labels.push_back(TrafficColumnTitle(TrafficColumn(c)));
            m_titles.push_back(m_labels.back());
        }
    m_cells.clear();
    m_traffic.clear();
    m_rowCount = 0;
    m_shown.clear();
    m_changes.clear();
    dropRowTexts();
    m_sortOrder.clear();
    m_remoteField = fieldIndex(QStringLiteral("Remote IP and Port"));
    endResetModel();
}

int MonitorTableModel::fieldIndex(const QString& name) const
{
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name == name)
            return int(i);
    return -1;
}

void MonitorTableModel::setDisplayLabel(int field, const QString& label)
{
    m_labels[size_t(field)] = label;
}

void MonitorTableModel::setColumnTitle(int column, const QString& title)
{
    if (m_titles[size_t(column)] == title)
        return;
    m_titles[size_t(column)] = title;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void MonitorTableModel::clear(std::vector<QString>* previous)
{
    beginResetModel();
    if (previous)
        previous->swap(m_cells);
    m_cells.clear();
    m_traffic.clear();
    m_rowCount = 0;
    m_shown.clear();
    m_changes.clear();
    dropRowTexts();
    endResetModel();
}

void MonitorTableModel::setRows(std::vector<QString>&& cells, std::vector<RowChange>&& changes,
                                std::vector<RowTraffic>&& traffic)
{
    beginResetModel();
    m_cells = std::move(cells);
    m_rowCount = m_fields.empty() ? 0 : int(m_cells.size() / m_fields.size());
    m_cells.resize(size_t(m_rowCount) * m_fields.size());
    m_changes = std::move(changes);
    if (!m_changes.empty())
        m_changes.resize(size_t(m_rowCount), RowChange::None);
    m_traffic = std::move(traffic);
    if (!m_traffic.empty())
        m_traffic.resize(size_t(m_rowCount));
    dropRowTexts();
    applyFilter();
    endResetModel();
}

void MonitorTableModel::appendRow(const QStringList& texts)
{
    for (size_t i = 0; i < m_fields.size(); ++i)
        m_cells.push_back(qsizetype(i) < texts.size() ? texts.at(qsizetype(i)) : QString());
    ++m_rowCount;
    if (!m_changes.empty())
        m_changes.push_back(RowChange::None);
    if (!m_traffic.empty())
        m_traffic.emplace_back();
    dropRowTexts();
    if (m_filter.isActive() && !rowAccepted(m_rowCount - 1))
        return;
    beginInsertRows({}, recordCount(), recordCount());
    m_shown.push_back(m_rowCount - 1);
    endInsertRows();
}

void MonitorTableModel::dropRowTexts()
{
    // Freed, not only emptied: the texts of rows gone would otherwise stay until the filter is next used.
    m_rowTexts = QString();
    m_asciiRowTexts = QByteArray();
    m_rowTextSpans = {};
}

bool MonitorTableModel::rowAccepted(int storedRow)
{
    if (m_rowTextSpans.size() != size_t(m_rowCount)) {
        // Made once per set of rows, so each typed character only searches. Reserved at the size the texts take
        // (a cell and its line end each), so the array is never copied to a larger one halfway: at many rows it
        // is megabytes, and half that in bytes when every cell is in ASCII.
        qsizetype length = 0;
        bool ascii = true;
        for (const QString& cell : m_cells) {
            length += cell.size() + 1;
            ascii = ascii && RowFilter::isAscii(cell);
        }
        dropRowTexts();
        m_rowTextsAscii = ascii;
        if (ascii)
            m_asciiRowTexts.reserve(length);
        else
            m_rowTexts.reserve(length);
        m_rowTextSpans.resize(size_t(m_rowCount));
        const int n = fieldCount();
        for (int r = 0; r < m_rowCount; ++r) {
            const QString* cells = &m_cells[size_t(r) * size_t(n)];
            const qsizetype start = ascii ? m_asciiRowTexts.size() : m_rowTexts.size();
            if (ascii)
                RowFilter::appendAsciiRowText(m_asciiRowTexts, cells, n);
            else
                RowFilter::appendRowText(m_rowTexts, cells, n);
            m_rowTextSpans[size_t(r)] = {start, (ascii ? m_asciiRowTexts.size() : m_rowTexts.size()) - start};
        }
    }
    const auto& [start, length] = m_rowTextSpans[size_t(storedRow)];
    if (m_rowTextsAscii)
        return m_filter.accepts(QLatin1StringView(m_asciiRowTexts.constData() + start, length));
    return m_filter.accepts(QStringView(m_rowTexts).mid(start, length));
}

void MonitorTableModel::applyFilter()
{
    m_shown.clear();
    m_shown.reserve(size_t(m_rowCount));
    if (!m_filter.isActive()) {
        for (int r = 0; r < m_rowCount; ++r)
            m_shown.push_back(r);
        return;
    }
    for (int r = 0; r < m_rowCount; ++r)
        if (rowAccepted(r))
            m_shown.push_back(r);
}

void MonitorTableModel::setRowFilter(const QString& text)
{
    if (!m_filter.setText(text))
        return;
    beginResetModel();
    applyFilter();
    endResetModel();
}

int MonitorTableModel::shownRow(int storedRow) const
{
    const auto it = std::lower_bound(m_shown.begin(), m_shown.end(), storedRow);
    return it != m_shown.end() && *it == storedRow ? int(it - m_shown.begin()) : -1;
}

void MonitorTableModel::dropChanges()
{
    if (m_changes.empty())
        return;
    beginResetModel();
    const size_t n = m_fields.size();
    size_t kept = 0;
    for (size_t r = 0; r < size_t(m_rowCount); ++r) {
        if (m_changes[r] == RowChange::Closed)
            continue;
        for (size_t f = 0; f < n; ++f)
            m_cells[kept * n + f] = std::move(m_cells[r * n + f]);
        if (!m_traffic.empty())
            m_traffic[kept] = m_traffic[r];
        ++kept;
    }
    m_cells.resize(kept * n);
    if (!m_traffic.empty())
        m_traffic.resize(kept);
    m_rowCount = int(kept);
    m_changes.clear();
    dropRowTexts();
    applyFilter();
    endResetModel();
}

QColor MonitorTableModel::rowColor(int row) const
{
    switch (rowChange(row)) {
    case RowChange::New:
        return kNewRowColor;
    case RowChange::Closed:
        return kClosedRowColor;
    case RowChange::None:
        break;
    }
    return hasRemote(row) ? kRemoteRowColor : QColor();
}

void MonitorTableModel::setSortOrder(const QString& order)
{
    m_sortOrder = order;
    if (order.isEmpty() || m_rowCount < 2)
        return;
    const qsizetype colon = order.lastIndexOf(QLatin1Char(':'));
    const int field = sortColumn(order.left(colon));
    if (field < 0)
        return;
    const bool descending = order.mid(colon + 1) == QLatin1String("D");
    std::vector<int> perm(static_cast<size_t>(m_rowCount));
    std::iota(perm.begin(), perm.end(), 0);
    // Stable, so rows with equal text keep their table order in both directions.
    if (field < fieldCount()) {
        std::stable_sort(perm.begin(), perm.end(), [&](int a, int b) {
            const int c = QString::compare(cell(a, field), cell(b, field));
            return descending ? c > 0 : c < 0;
        });
    } else if (!m_traffic.empty()) {
        // Rows without a figure (UDP, no rate yet) go last either way, so the figures stay together at the top.
        const auto column = TrafficColumn(field - fieldCount());
        std::stable_sort(perm.begin(), perm.end(), [&](int a, int b) {
            const RowTraffic& ta = m_traffic[size_t(a)];
            const RowTraffic& tb = m_traffic[size_t(b)];
            const bool ha = ta.has(column), hb = tb.has(column);
            if (ha != hb)
                return ha;
            if (!ha)
                return false;
            return descending ? ta.value(column) > tb.value(column) : ta.value(column) < tb.value(column);
        });
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> newPos(perm.size());
    for (size_t i = 0; i < perm.size(); ++i)
        newPos[size_t(perm[i])] = int(i);
    // Marks, filter texts and the shown rows move with their rows.
    std::vector<uint8_t> wasShown(perm.size(), 0);
    for (int r : m_shown)
        wasShown[size_t(r)] = 1;
    std::vector<int> oldShown = std::move(m_shown);
    m_shown.clear();
    for (int src : perm)
        if (wasShown[size_t(src)])
            m_shown.push_back(newPos[size_t(src)]);
    if (!m_changes.empty()) {
        std::vector<RowChange> changes(perm.size());
        for (size_t i = 0; i < perm.size(); ++i)
            changes[i] = m_changes[size_t(perm[i])];
        m_changes = std::move(changes);
    }
    if (!m_traffic.empty()) {
        std::vector<RowTraffic> traffic(perm.size());
        for (size_t i = 0; i < perm.size(); ++i)
            traffic[i] = m_traffic[size_t(perm[i])];
        m_traffic = std::move(traffic);
    }
    if (!m_rowTextSpans.empty()) {
        std::vector<std::pair<qsizetype, qsizetype>> spans(perm.size());
        for (size_t i = 0; i < perm.size(); ++i)
            spans[i] = m_rowTextSpans[size_t(perm[i])];
        m_rowTextSpans = std::move(spans);
    }
    // The texts move in place, cycle by cycle: a sorted copy would hold a second array of every cell meanwhile.
    const size_t n = m_fields.size();
    std::vector<uint8_t> placed(perm.size(), 0);
    std::vector<QString> held(n);
    for (size_t start = 0; start < perm.size(); ++start) {
        if (placed[start] || size_t(perm[start]) == start)
            continue;
        for (size_t f = 0; f < n; ++f)
            held[f] = std::move(m_cells[start * n + f]);
        size_t to = start;
        for (;;) {
            placed[to] = 1;
            const size_t from = size_t(perm[to]);
            if (from == start) {
                for (size_t f = 0; f < n; ++f)
                    m_cells[to * n + f] = std::move(held[f]);
                break;
            }
            for (size_t f = 0; f < n; ++f)
                m_cells[to * n + f] = std::move(m_cells[from * n + f]);
            to = from;
        }
    }
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& idx : before)
        after.push_back(index(shownRow(newPos[size_t(oldShown[size_t(idx.row())])]), idx.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int MonitorTableModel::sortColumn(const QString& name) const
{
    const int field = fieldIndex(name);
    if (field >= 0)
        return field;
    for (int c = 0; c < kTrafficColumnCount; ++c)
        if (TrafficColumnTitle(TrafficColumn(c)) == name)
            return trafficColumnIndex(TrafficColumn(c));
    return -1;
}

bool MonitorTableModel::hasRemote(int row) const
{
    return m_remoteField >= 0 && !text(row, m_remoteField).trimmed().isEmpty();
}

int MonitorTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : recordCount();
}

int MonitorTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() || m_fields.empty() ? 0 : int(m_fields.size()) + kTrafficColumnCount;
}

QVariant MonitorTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= recordCount())
        return {};
    if (index.column() >= fieldCount()) {
        const RowTraffic* t = traffic(index.row());
        const auto column = TrafficColumn(index.column() - fieldCount());
        switch (role) {
        case Qt::DisplayRole:
            return t ? t->text(column) : QString();
        case Qt::ToolTipRole:
            return t ? t->tip(column) : QString();
        case SortRole:
            return t && t->has(column) ? QVariant(t->value(column)) : QVariant();
        case Qt::TextAlignmentRole:
            return int(Qt::AlignRight | Qt::AlignVCenter);
        default:
            break; // colours and marks as for the fields
        }
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return text(index.row(), index.column());
    case Qt::BackgroundRole:
        if (const QColor c = rowColor(index.row()); c.isValid())
            return c;
        return {};
    case Qt::AccessibleDescriptionRole:
        // The change marks are colours on screen; screen readers hear them as words.
        switch (rowChange(index.row())) {
        case RowChange::New:
            return QStringLiteral("new");
        case RowChange::Closed:
            return QStringLiteral("closed");
        case RowChange::None:
            break;
        }
        return {};
    case Qt::ForegroundRole:
        // Dark text on silver, green or red stays readable under a dark desktop theme.
        if (rowColor(index.row()).isValid())
            return QColor(Qt::black);
        return {};
    default:
        return {};
    }
}

QVariant MonitorTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < int(m_titles.size()))
        return m_titles[size_t(section)];
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return section + 1;
    return {};
}

Qt::ItemFlags MonitorTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable; // read-only grid
}
