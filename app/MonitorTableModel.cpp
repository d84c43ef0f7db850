#include "MonitorTableModel.h"

#include <algorithm>
#include <numeric>

const QColor MonitorTableModel::kRemoteRowColor(192, 192, 192);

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
    m_cells.clear();
    m_rowCount = 0;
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

void MonitorTableModel::clear()
{
    beginResetModel();
    m_cells.clear();
    m_rowCount = 0;
    endResetModel();
}

void MonitorTableModel::setRows(std::vector<QString>&& cells)
{
    beginResetModel();
    m_cells = std::move(cells);
    m_rowCount = m_fields.empty() ? 0 : int(m_cells.size() / m_fields.size());
    m_cells.resize(size_t(m_rowCount) * m_fields.size());
    endResetModel();
}

void MonitorTableModel::appendRow(const QStringList& texts)
{
    beginInsertRows({}, m_rowCount, m_rowCount);
    for (size_t i = 0; i < m_fields.size(); ++i)
        m_cells.push_back(qsizetype(i) < texts.size() ? texts.at(qsizetype(i)) : QString());
    ++m_rowCount;
    endInsertRows();
}

void MonitorTableModel::setSortOrder(const QString& order)
{
    m_sortOrder = order;
    if (order.isEmpty() || m_rowCount < 2)
        return;
    const qsizetype colon = order.lastIndexOf(QLatin1Char(':'));
    const int field = fieldIndex(order.left(colon));
    if (field < 0)
        return;
    const bool descending = order.mid(colon + 1) == QLatin1String("D");
    std::vector<int> perm(static_cast<size_t>(m_rowCount));
    std::iota(perm.begin(), perm.end(), 0);
    // Stable, so rows with equal text keep their table order in both directions.
    std::stable_sort(perm.begin(), perm.end(), [&](int a, int b) {
        const int c = QString::compare(text(a, field), text(b, field));
        return descending ? c > 0 : c < 0;
    });
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> newPos(perm.size());
    for (size_t i = 0; i < perm.size(); ++i)
        newPos[size_t(perm[i])] = int(i);
    std::vector<QString> sorted;
    sorted.reserve(m_cells.size());
    const size_t n = m_fields.size();
    for (int src : perm)
        for (size_t f = 0; f < n; ++f)
            sorted.push_back(std::move(m_cells[size_t(src) * n + f]));
    m_cells = std::move(sorted);
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& idx : before)
        after.push_back(index(newPos[size_t(idx.row())], idx.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

bool MonitorTableModel::hasRemote(int row) const
{
    return m_remoteField >= 0 && !text(row, m_remoteField).trimmed().isEmpty();
}

int MonitorTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rowCount;
}

int MonitorTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_fields.size());
}

QVariant MonitorTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rowCount)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return text(index.row(), index.column());
    case Qt::BackgroundRole:
        if (hasRemote(index.row()))
            return kRemoteRowColor;
        return {};
    case Qt::ForegroundRole:
        // Dark text on silver stays readable under a dark desktop theme.
        if (hasRemote(index.row()))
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
