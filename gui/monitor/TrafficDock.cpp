#include "TrafficTexts.h"
#include "TrafficDock.h"

#include "MonitorTexts.h"

#include <QHeaderView>
#include <QMainWindow>
#include <QPainter>
#include <QPainterPath>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

ProcessTrafficModel::ProcessTrafficModel(QObject* parent) : QAbstractTableModel(parent) {}

void ProcessTrafficModel::setTotals(std::vector<ProcessTraffic> totals)
{
    beginResetModel();
    m_totals = std::move(totals);
    endResetModel();
}

int ProcessTrafficModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_totals.size());
}

int ProcessTrafficModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ProcessTrafficModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char* const titles[] = {"Process Id and Name", "Connections", "Sent", "Received",
                                         "Send rate", "Receive rate", "Retransmits"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return {};
    return QString::fromLatin1(titles[section]);
}

QVariant ProcessTrafficModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_totals.size()))
        return {};
    const ProcessTraffic& p = m_totals[size_t(index.row())];
    const TrafficTotals& t = p.totals;
    const int column = index.column();
    if (role == Qt::TextAlignmentRole)
        return column == Process ? QVariant() : QVariant(int(Qt::AlignRight | Qt::AlignVCenter));
    if (role == SortRole) {
        switch (column) {
        case Process: return QText(ProcessColumnText(p.pid, p.procName));
        case Connections: return t.connections;
        case Sent: return qulonglong(t.bytesSent);
        case Received: return qulonglong(t.bytesReceived);
        case SendRate: return t.hasRate ? t.sendRate : -1.0;
        case ReceiveRate: return t.hasRate ? t.receiveRate : -1.0;
        case Retransmits: return qulonglong(t.retransmits);
        }
        return {};
    }
    const bool tip = role == Qt::ToolTipRole;
    if (role != Qt::DisplayRole && !tip)
        return {};
    switch (column) {
    case Process: return QText(ProcessColumnText(p.pid, p.procName));
    case Connections: return t.connections;
    case Sent: return tip ? QStringLiteral("%1 bytes").arg(t.bytesSent) : HumanBytes(double(t.bytesSent));
    case Received: return tip ? QStringLiteral("%1 bytes").arg(t.bytesReceived) : HumanBytes(double(t.bytesReceived));
    case SendRate:
    case ReceiveRate: {
        if (!t.hasRate)
            return QString();
        const double rate = column == SendRate ? t.sendRate : t.receiveRate;
        return tip ? QStringLiteral("%1 bytes per second").arg(rate, 0, 'f', 1) : HumanRate(rate);
    }
    case Retransmits: return qulonglong(t.retransmits);
    }
    return {};
}

RateGraph::RateGraph(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RateGraph"));
    setAccessibleName(QStringLiteral("Send and receive rate"));
    setFocusPolicy(Qt::TabFocus);
}

void RateGraph::setSamples(QString title, std::deque<RateSample> samples)
{
    m_title = std::move(title);
    m_samples = std::move(samples);
    setAccessibleDescription(m_samples.empty() ? QString()
                                               : QStringLiteral("%1: send %2, receive %3")
                                                     .arg(m_title, HumanRate(m_samples.back().send),
                                                          HumanRate(m_samples.back().receive)));
    update();
}

namespace {

// A round top for the rate axis: 1, 2 or 5 times a power of ten, at least the highest rate.
double niceTop(double v)
{
    if (v <= 0)
        return 1000;
    const double power = std::pow(10.0, std::floor(std::log10(v)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= v)
            return m * power;
    return 10 * power;
}

const QColor kSendColor(0, 90, 200);
const QColor kReceiveColor(0, 150, 60);

} // namespace

void RateGraph::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics fm(font());
    const int left = fm.horizontalAdvance(QStringLiteral("999 MB/s")) + 10;
    // The title, then the legend on a row of its own, so neither covers a line at the top of the scale.
    const int legendY = fm.height() + 4;
    const int top = legendY + fm.height() + 6;
    const int bottom = height() - fm.height() - 8;
    const int right = width() - 10;
    if (right - left < 20 || bottom - top < 20)
        return;
    double highest = 0;
    for (const RateSample& s : m_samples)
        highest = std::max({highest, s.send, s.receive});
    const double yTop = niceTop(highest);
    const qint64 now = m_samples.empty() ? 0 : m_samples.back().ms;
    auto xOf = [&](qint64 ms) { return right - double(now - ms) / double(kSpanMs) * (right - left); };
    auto yOf = [&](double rate) { return bottom - rate / yTop * (bottom - top); };

    // Axes with their units: rate on the left, seconds before the last refresh below.
    p.setPen(palette().color(QPalette::Text));
    p.drawText(QRect(0, 2, width(), fm.height()), Qt::AlignHCenter, m_title.isEmpty() ? QStringLiteral("No traffic yet") : m_title);
    p.drawLine(left, top, left, bottom);
    p.drawLine(left, bottom, right, bottom);
    for (int i = 0; i <= 2; ++i) {
        const double rate = yTop * i / 2;
        const int y = int(yOf(rate));
        p.drawLine(left - 4, y, left, y);
        p.drawText(QRect(0, y - fm.height() / 2, left - 6, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                   HumanRate(rate));
    }
    for (int minutes = 0; minutes <= 5; ++minutes) {
        const int x = int(xOf(now - qint64(minutes) * 60000));
        p.drawLine(x, bottom, x, bottom + 4);
        const QString label = minutes == 0 ? QStringLiteral("now") : QStringLiteral("-%1 min").arg(minutes);
        p.drawText(QRect(x - 40, bottom + 4, 80, fm.height()), Qt::AlignHCenter, label);
    }

    // The two lines (a lone sample as a dot: the first refresh of a socket has no rate yet), and their legend.
    p.setClipRect(QRect(left, top - 1, right - left + 1, bottom - top + 2));
    for (int line = 0; line < 2; ++line) {
        QPainterPath path;
        int points = 0;
        QPointF last;
        for (const RateSample& s : m_samples) {
            if (now - s.ms > kSpanMs)
                continue;
            last = QPointF(xOf(s.ms), yOf(line == 0 ? s.send : s.receive));
            if (points++ == 0)
                path.moveTo(last);
            else
                path.lineTo(last);
        }
        const QColor color = line == 0 ? kSendColor : kReceiveColor;
        p.setPen(QPen(color, 2));
        if (points == 1) {
            p.setBrush(color);
            p.drawEllipse(last, 2.5, 2.5);
            p.setBrush(Qt::NoBrush);
        } else {
            p.drawPath(path);
        }
    }
    p.setClipping(false);
    const QString send = QStringLiteral("send"), receive = QStringLiteral("receive");
    int x = right - fm.horizontalAdvance(send) - fm.horizontalAdvance(receive) - 44;
    for (int line = 0; line < 2; ++line) {
        p.setPen(QPen(line == 0 ? kSendColor : kReceiveColor, 2));
        p.drawLine(x, legendY + fm.height() / 2, x + 12, legendY + fm.height() / 2);
        p.setPen(palette().color(QPalette::Text));
        const QString& text = line == 0 ? send : receive;
        p.drawText(x + 16, legendY + fm.ascent(), text);
        x += 16 + fm.horizontalAdvance(text) + 12;
    }
}

TrafficDock::TrafficDock(QWidget* parent) : QDockWidget(QStringLiteral("Traffic"), parent)
{
    setObjectName(QStringLiteral("TrafficDock"));
    setAccessibleName(QStringLiteral("Traffic"));
    auto* body = new QWidget(this);
    // Docked below or above the table, the totals and the graph sit side by side, so the dock needs little
    // height; docked at a side or floating, one above the other.
    auto* layout = new QBoxLayout(QBoxLayout::LeftToRight, body);
    m_layout = layout;
    connect(this, &QDockWidget::dockLocationChanged, this, &TrafficDock::arrangeParts);
    connect(this, &QDockWidget::topLevelChanged, this, &TrafficDock::arrangeParts);
    m_model = new ProcessTrafficModel(this);
    m_proxy = new QSortFilterProxyModel(this);
    m_proxy->setSourceModel(m_model);
    m_proxy->setSortRole(ProcessTrafficModel::SortRole);
    m_view = new QTableView(body);
    m_view->setObjectName(QStringLiteral("ProcessTraffic"));
    m_view->setAccessibleName(QStringLiteral("Traffic per process"));
    m_view->setModel(m_proxy);
    m_view->setSortingEnabled(true);
    m_view->sortByColumn(ProcessTrafficModel::ReceiveRate, Qt::DescendingOrder);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->verticalHeader()->hide();
    // The process names the row: it takes the room the figures leave, so its name is read whole.
    m_view->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // The figures are short: each column as wide as its title (or a rate such as "999 kB/s").
    const int figure = m_view->fontMetrics().horizontalAdvance(QStringLiteral("999 kB/s")) + 16;
    for (int c = ProcessTrafficModel::Connections; c < ProcessTrafficModel::ColumnCount; ++c)
        m_view->horizontalHeader()->resizeSection(c, std::max(m_view->horizontalHeader()->sectionSizeHint(c), figure));
    m_graph = new RateGraph(body);
    layout->addWidget(m_view, 3);
    layout->addWidget(m_graph, 2);
    setWidget(body);
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
        if (current.isValid())
            m_graphed = Graphed::Process;
        showGraph();
    });
    // A click on the process already selected takes the graph back from a connection, too.
    connect(m_view, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && m_graphed != Graphed::Process) {
            m_graphed = Graphed::Process;
            showGraph();
        }
    });
}

void TrafficDock::arrangeParts()
{
    const auto* window = qobject_cast<const QMainWindow*>(parentWidget());
    const Qt::DockWidgetArea area = window && !isFloating() ? window->dockWidgetArea(this) : Qt::NoDockWidgetArea;
    m_layout->setDirection(area == Qt::BottomDockWidgetArea || area == Qt::TopDockWidgetArea ? QBoxLayout::LeftToRight
                                                                                           : QBoxLayout::TopToBottom);
}

void TrafficDock::showEvent(QShowEvent* event)
{
    arrangeParts();
    QDockWidget::showEvent(event);
}

void TrafficDock::clear()
{
    m_machine.clear();
    m_processes.clear();
    m_connections.clear();
    if (m_graphed == Graphed::Connection)
        m_graphed = m_view->currentIndex().isValid() ? Graphed::Process : Graphed::Machine;
    m_model->setTotals({});
    showGraph();
}

void TrafficDock::addSample(std::deque<RateSample>& history, qint64 nowMs, const TrafficTotals& t)
{
    // Without any rate the graph waits for its first one; once it has begun, a look where no connection has
    // a rate (they all ended, or all are new) is a look without traffic: the lines fall to zero.
    if (!t.hasRate && history.empty())
        return;
    history.push_back({nowMs, t.hasRate ? t.sendRate : 0.0, t.hasRate ? t.receiveRate : 0.0});
    while (!history.empty() && nowMs - history.front().ms > RateGraph::kSpanMs)
        history.pop_front();
}

void TrafficDock::update(const TConnRows& rows, qint64 nowMs)
{
    update(TrafficByProcess(rows), SumTraffic(rows), RowTrafficOf(rows), nowMs);
}

void TrafficDock::update(std::vector<ProcessTraffic> totals, const TrafficTotals& machine,
                         const std::vector<RowTraffic>& connections, qint64 nowMs)
{
    // The selection follows its process across the reset of the model.
    const QModelIndex current = m_view->currentIndex();
    Key selected;
    bool hasSelection = false;
    if (current.isValid()) {
        const ProcessTraffic& p = m_model->totals()[size_t(m_proxy->mapToSource(current).row())];
        selected = {p.pid, QText(p.procName)};
        hasSelection = true;
    }
    addSample(m_machine, nowMs, machine);
    m_connections.update(connections, nowMs);
    if (m_graphed == Graphed::Connection && m_connection != 0 && !m_connections.knows(m_connection))
        m_graphed = Graphed::Machine; // the connection went; the selected process, if any, follows below
    QHash<Key, std::deque<RateSample>> histories;
    for (const ProcessTraffic& p : totals) {
        const Key key{p.pid, QText(p.procName)};
        std::deque<RateSample> history = m_processes.take(key);
        addSample(history, nowMs, p.totals);
        histories.insert(key, std::move(history));
    }
    m_processes = std::move(histories); // processes without connections leave the graph
    m_model->setTotals(std::move(totals));
    if (hasSelection) {
        for (int r = 0; r < m_model->rowCount(); ++r) {
            const ProcessTraffic& p = m_model->totals()[size_t(r)];
            if (p.pid == selected.first && QText(p.procName) == selected.second) {
                const Graphed graphed = m_graphed; // the process stays selected without taking the graph back
                m_view->setCurrentIndex(m_proxy->mapFromSource(m_model->index(r, 0)));
                m_graphed = graphed == Graphed::Connection ? graphed : Graphed::Process;
                break;
            }
        }
    }
    showGraph();
}

void TrafficDock::showConnection(uint64_t socketId, const QString& title)
{
    m_graphed = Graphed::Connection;
    m_connection = socketId;
    m_connectionTitle = title;
    showGraph();
}

void TrafficDock::showGraph()
{
    if (m_graphed == Graphed::Connection) {
        m_graph->setSamples(m_connectionTitle, m_connection ? m_connections.samples(m_connection)
                                                            : std::deque<RateSample>());
        return;
    }
    const QModelIndex current = m_view->currentIndex();
    if (current.isValid()) {
        const ProcessTraffic& p = m_model->totals()[size_t(m_proxy->mapToSource(current).row())];
        m_graph->setSamples(QText(ProcessColumnText(p.pid, p.procName)), m_processes.value({p.pid, QText(p.procName)}));
        return;
    }
    m_graph->setSamples(m_machine.empty() ? QString() : QStringLiteral("All TCP connections"), m_machine);
}

QString TrafficStatusText(const TrafficTotals& totals)
{
    if (!totals.hasRate)
        return QStringLiteral("TCP send -, receive -");
    return QStringLiteral("TCP send %1, receive %2").arg(HumanRate(totals.sendRate), HumanRate(totals.receiveRate));
}
