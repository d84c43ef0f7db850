// The live view: rows new since the last refresh in green, gone ones in red for one more refresh, short
// connections from the kernel's destroy notifications, the counts in the status bar, and the row filter.
#include "ConnChangeTracker.h"
#include "MonitorTableModel.h"
#include "SockDestroyListener.h"
#include "StatusPanels.h"
#include "TFrmLinkwatchT.h"

#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

const QString kHighlightKey = QStringLiteral("HighlightChanges");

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

void TFrmLinkwatchT::initLiveView()
{
    m_changes = std::make_unique<ConnChangeTracker>();

    // Filter field beside Find.
    if (auto* bar = findChild<QWidget*>(QStringLiteral("Panel3")); bar && qobject_cast<QBoxLayout*>(bar->layout())) {
        auto* layout = static_cast<QBoxLayout*>(bar->layout());
        auto* label = new QLabel(QStringLiteral("Filter:"), bar);
        label->setObjectName(QStringLiteral("LFilter"));
        EdFilter = new QLineEdit(bar);
        EdFilter->setObjectName(QStringLiteral("EdFilter"));
        EdFilter->setAccessibleName(QStringLiteral("Filter"));
        EdFilter->setToolTip(QStringLiteral("Show only rows with a cell containing every word; -word hides rows "
                                            "containing it. Esc clears."));
        label->setBuddy(EdFilter);
        layout->addSpacing(10);
        layout->addWidget(label);
        layout->addWidget(EdFilter, 1);
        EdFilter->installEventFilter(new EscapeClears(EdFilter));
        connect(EdFilter, &QLineEdit::textChanged, this, &TFrmLinkwatchT::EdFilterChange);
    }

    // "Highlight Changes" at the end of the row menu, kept in the program's settings.
    HighlightChanges = new QAction(QStringLiteral("Highlight Changes"), this);
    HighlightChanges->setObjectName(QStringLiteral("HighlightChanges"));
    HighlightChanges->setCheckable(true);
    HighlightChanges->setChecked(QSettings().value(kHighlightKey, true).toBool());
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(HighlightChanges);
    connect(HighlightChanges, &QAction::toggled, this, &TFrmLinkwatchT::HighlightChangesClick);

    // The process and disconnect commands follow the selected row, also for their shortcuts.
    connect(DBGFDMemIpConnsList->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TFrmLinkwatchT::updateRowMenu);
    connect(FDMemIpConnsList, &QAbstractItemModel::modelReset, this, &TFrmLinkwatchT::updateRowMenu);
}

void TFrmLinkwatchT::showSnapshot()
{
    QString counts;
    if (!HighlightChanges->isChecked()) {
        FDMemIpConnsList->setRows(rowTexts(IpConnRows));
        counts = QStringLiteral("%1 endpoints").arg(IpConnRows.size());
    } else {
        std::vector<DestroyedSocket> destroyed;
        if (m_platforms.destroyListener && m_platforms.destroyListener->isListening())
            destroyed = m_platforms.destroyListener->take();
        m_changes->update(IpConnRows, GetIpFamilyAF(), IpConnType->currentIndex(), destroyed);
        std::vector<QString> cells;
        std::vector<RowChange> changes;
        m_changes->liveTable(IpConnRows, cells, changes);
        FDMemIpConnsList->setRows(std::move(cells), std::move(changes));
        counts = QStringLiteral("%1 endpoints, %2 new, %3 closed")
                     .arg(IpConnRows.size())
                     .arg(m_changes->newCount())
                     .arg(m_changes->closedCount());
        if (!m_shortConnectionsNote.isEmpty() && !m_toldShortConnections) {
            counts += QStringLiteral("; ") + m_shortConnectionsNote;
            m_toldShortConnections = true;
        }
    }
    setStatusPanelText(2, counts);
}

void TFrmLinkwatchT::liveViewTimerStarted()
{
    if (!m_platforms.destroyListener || !HighlightChanges->isChecked())
        return;
    const int rc = m_platforms.destroyListener->start();
    if (rc == 0 || !m_shortConnectionsNote.isEmpty())
        return;
    m_shortConnectionsNote =
        rc == EPERM || rc == EACCES
            ? QStringLiteral("short connections are not shown (needs CAP_NET_ADMIN)")
            : QStringLiteral("short connections are not shown (%1)").arg(QString::fromLocal8Bit(std::strerror(rc)));
}

void TFrmLinkwatchT::liveViewTimerStopped()
{
    if (m_platforms.destroyListener)
        m_platforms.destroyListener->stop();
}

void TFrmLinkwatchT::HighlightChangesClick(bool checked)
{
    QSettings().setValue(kHighlightKey, checked);
    // Either way the next refresh starts afresh: nothing is compared across a time without tracking.
    m_changes->reset();
    if (checked) {
        if (CommonTimer->isActive())
            liveViewTimerStarted();
        return;
    }
    liveViewTimerStopped();
    const int row = DBGFDMemIpConnsList->currentIndex().row();
    FDMemIpConnsList->dropChanges();
    if (FDMemIpConnsList->recordCount() > 0)
        DBGFDMemIpConnsList->setCurrentIndex(
            FDMemIpConnsList->index(std::clamp(row, 0, FDMemIpConnsList->recordCount() - 1), 0));
    if (!statusPanelText(2).isEmpty())
        setStatusPanelText(2, QStringLiteral("%1 endpoints").arg(FDMemIpConnsList->storedRowCount()));
}

void TFrmLinkwatchT::EdFilterChange(const QString& text)
{
    // The selected row stays selected while it is shown.
    const QModelIndex current = DBGFDMemIpConnsList->currentIndex();
    const int stored = current.isValid() ? FDMemIpConnsList->storedRow(current.row()) : -1;
    FDMemIpConnsList->setRowFilter(text);
    if (FDMemIpConnsList->recordCount() == 0)
        return;
    const int row = stored >= 0 ? FDMemIpConnsList->shownRow(stored) : -1;
    const QModelIndex next = FDMemIpConnsList->index(std::max(row, 0), std::max(current.column(), 0));
    DBGFDMemIpConnsList->setCurrentIndex(next);
    if (row >= 0)
        DBGFDMemIpConnsList->scrollTo(next);
}

bool TFrmLinkwatchT::selectedRowClosed() const
{
    const QModelIndex current = DBGFDMemIpConnsList->currentIndex();
    if (FDMemIpConnsList->recordCount() == 0)
        return false;
    return FDMemIpConnsList->isClosedRow(std::max(current.row(), 0));
}

void TFrmLinkwatchT::updateRowMenu()
{
    // A closed row has no process and no connection left to act on; its address can still be looked up.
    const bool open = !selectedRowClosed();
    for (QAction* a : {K1, erminateTree1, O1, C1, D1, D3})
        a->setEnabled(open);
}

bool TFrmLinkwatchT::refuseOnClosedRow()
{
    if (!selectedRowClosed())
        return false;
    m_seam.message(MsgKind::Information,
                   QStringLiteral("This connection is closed: its process and connection commands are not available."));
    return true;
}
