#include "LiveView.h"

#include "ConnChangeTracker.h"
#include "MonitorTexts.h"
#include "MonitorTableModel.h"
#include "SockDestroyListener.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Esc in the filter field empties it; with nothing to clear the key goes on as usual.
class EscapeClears : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        if (edit && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !edit->text().isEmpty()) {
            if (event->type() == QEvent::KeyPress)
                edit->clear();
            event->accept();
            return event->type() == QEvent::KeyPress;
        }
        return false;
    }
};

} // namespace

LiveView::LiveView(SockDestroyListener* listener)
    : m_listener(listener), m_changes(std::make_unique<ConnChangeTracker>())
{
}

LiveView::~LiveView() = default;

QString LiveView::showChanges(MonitorTableModel& model, const std::shared_ptr<const TConnRows>& rows, int family,
                              int type, bool traffic)
{
    Table table = compare(rows, family, type, takeDestroyed(), traffic);
    model.setRows(std::move(table.cells), std::move(table.changes), std::move(table.traffic));
    return countText(table);
}

std::vector<DestroyedSocket> LiveView::takeDestroyed()
{
    if (m_listener && m_listener->isListening())
        return m_listener->take();
    return {};
}

LiveView::Table LiveView::compare(const std::shared_ptr<const TConnRows>& shared, int family, int type,
                                  const std::vector<DestroyedSocket>& destroyed, bool traffic)
{
    // One comparison at a time, on whichever thread: a second one, or a reset meanwhile, is a fault.
    [[maybe_unused]] const bool busy = m_comparing.exchange(true);
    Q_ASSERT_X(!busy, "LiveView::compare", "two comparisons at once");
    const struct Done
    {
        std::atomic<bool>& flag;
        ~Done() { flag = false; }
    } done{m_comparing};
    const TConnRows& rows = *shared;
    Table table;
    m_changes->update(shared, family, type, destroyed);
    LiveTableTexts(*m_changes, rows, table.cells, table.changes);
    if (traffic) {
        // The live table holds the snapshot's rows in order with the closed ones merged in, those in snapshot
        // order: walking its marks puts each row's figures beside its texts.
        const TConnRows& closed = m_changes->closedRows();
        std::vector<size_t> order(closed.size());
        for (size_t k = 0; k < order.size(); ++k)
            order[k] = k;
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return SnapshotOrderLess(closed[a], closed[b]); });
        table.traffic.reserve(table.changes.size());
        size_t row = 0, next = 0;
        for (RowChange change : table.changes) {
            if (change != RowChange::Closed) {
                table.traffic.push_back(row < rows.size() ? RowTrafficOf(rows[row++]) : RowTraffic());
                continue;
            }
            RowTraffic t = next < order.size() ? RowTrafficOf(closed[order[next++]]) : RowTraffic();
            t.sendRate = t.receiveRate = -1; // gone: no rate now, nothing to graph
            t.socketId = 0;
            table.traffic.push_back(t);
        }
    }
    table.counts = QStringLiteral("%1, %2 new, %3 closed")
                       .arg(endpointCount(qsizetype(rows.size())))
                       .arg(m_changes->newCount())
                       .arg(m_changes->closedCount());
    return table;
}

QString LiveView::countText(const Table& table)
{
    QString counts = table.counts;
    if (!m_shortConnectionsNote.isEmpty() && !m_toldShortConnections) {
        counts += QStringLiteral("; ") + m_shortConnectionsNote;
        m_toldShortConnections = true;
    }
    return counts;
}

void LiveView::timerStarted()
{
    if (!m_listener)
        return;
    const int rc = m_listener->start();
    if (rc == 0 || !m_shortConnectionsNote.isEmpty())
        return;
    m_shortConnectionsNote =
        rc == EPERM || rc == EACCES
            ? QStringLiteral("short connections are not shown (needs CAP_NET_ADMIN)")
            : QStringLiteral("short connections are not shown (%1)").arg(QString::fromLocal8Bit(std::strerror(rc)));
}

void LiveView::timerStopped()
{
    if (m_listener)
        m_listener->stop();
}

void LiveView::reset()
{
    Q_ASSERT_X(!m_comparing, "LiveView::reset", "the comparison is in use by a refresh");
    m_changes->reset();
}

QString LiveView::endpointCount(qsizetype rows)
{
    return rows == 1 ? QStringLiteral("1 endpoint") : QStringLiteral("%1 endpoints").arg(rows);
}

QLineEdit* LiveView::addFilterField(QBoxLayout& layout, QWidget* parent)
{
    auto* label = new QLabel(QStringLiteral("&Filter:"), parent); // Alt+F goes to the field
    label->setObjectName(QStringLiteral("LFilter"));
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("EdFilter"));
    edit->setAccessibleName(QStringLiteral("Filter:"));
    edit->setToolTip(QStringLiteral("Show only rows with a cell containing every word; -word hides rows "
                                    "containing it. Esc clears. (Alt+F)"));
    label->setBuddy(edit);
    layout.addSpacing(10);
    layout.addWidget(label);
    layout.addWidget(edit, 1);
    edit->installEventFilter(new EscapeClears(edit));
    return edit;
}
