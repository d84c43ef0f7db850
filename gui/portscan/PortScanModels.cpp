#include "PortScanModels.h"

#include <algorithm>

QVariant TableIPPORTModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const OpenPortRow& r = m_rows[size_t(index.row())];
    switch (index.column()) {
    case 0:
        return r.host;
    case 1:
        return r.port;
    default:
        return r.description;
    }
}

QVariant TableIPPORTModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char* const titles[] = {"Host", "Port", "Port Description"};
    return QString::fromLatin1(titles[section]);
}

int TableIPPORTModel::displayWidth(int column)
{
    return column == 1 ? 7 : 40;
}

void TableIPPORTModel::append(const OpenPortRow& row)
{
    // After the equal rows, so a port found twice keeps the order it was found in.
    const auto pos =
        std::upper_bound(m_rows.begin(), m_rows.end(), row, [](const OpenPortRow& a, const OpenPortRow& b) {
            const int c = a.host.compare(b.host, Qt::CaseInsensitive);
            return c != 0 ? c < 0 : a.port < b.port;
        });
    const int at = int(pos - m_rows.begin());
    beginInsertRows({}, at, at);
    m_rows.insert(pos, row);
    endInsertRows();
}

void TableIPPORTModel::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

QVariant HistoryViewModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const HistoryRow& r = m_rows[size_t(index.row())];
    switch (index.column()) {
    case 0:
        return r.host;
    case 1:
        return r.fromPort;
    case 2:
        return r.toPort;
    case 3:
        return SelPortscanhistoryKNOWPORTGetText(r.knowPort);
    case 4:
        return SelPortscanhistoryISPORTLISTGetText(r.isPortList);
    default:
        return r.portList;
    }
}

QVariant HistoryViewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char* const titles[] = {"Host", "From port", "To port", "Known ports", "Port list", "List"};
    return QString::fromLatin1(titles[section]);
}

void HistoryViewModel::setRows(std::vector<HistoryRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int HistoryViewModel::displayWidth(int column)
{
    static const int widths[] = {30, 6, 6, 0, 6, 100};
    return widths[column];
}

QString HistoryViewModel::SelPortscanhistoryKNOWPORTGetText(int value)
{
    return value == 1 ? QStringLiteral("Yes") : QStringLiteral("No");
}
