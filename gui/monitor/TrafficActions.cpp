// The traffic figures in the window: the "Show Traffic" choice, the traffic dock, the status bar's total rate, the
// optional traffic columns of the table and the graph of the connection chosen in it.
#include "ConnPlatform.h"
#include "GridTools.h"
#include "MonitorTableModel.h"
#include "StatusPanels.h"
#include "TFrmLinkwatchT.h"
#include "MonitorGrid.h"
#include "TrafficDock.h"
#include "TrafficTracker.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSettings>
#include <QTableView>

namespace {
const QString kShowTrafficKey = QStringLiteral("ShowTraffic");
const QString kTrafficColumnsKey = QStringLiteral("TrafficColumns"); ///< the titles of the columns shown
const QString kTrafficDockHeightKey = QStringLiteral("TrafficDockHeight"); ///< the dock's height the user left

} // namespace

void TFrmLinkwatchT::initTraffic()
{
    TrafficView = new TrafficDock(this);
    addDockWidget(Qt::BottomDockWidgetArea, TrafficView);
    TrafficView->hide();
    // Shown and hidden by the one choice below, so the dock has no close button of its own.
    TrafficView->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);

    // Off by default, so the window is the plain table until the user asks; the choice is kept.
    ShowTraffic = new QAction(QStringLiteral("Show Traffic"), this);
    ShowTraffic->setObjectName(QStringLiteral("ShowTraffic"));
    ShowTraffic->setCheckable(true);
    ShowTraffic->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    ShowTraffic->setShortcutContext(Qt::WindowShortcut);
    addAction(ShowTraffic);
    PopupMenu1->addAction(ShowTraffic);

    // The traffic columns, hidden until chosen; the choice is kept. The row menu lists them too, so the
    // keyboard reaches them (Shift+F10 or the Menu key in the table).
    const QStringList shown = QSettings().value(kTrafficColumnsKey).toStringList();
    TrafficColumnsMenu = new QMenu(QStringLiteral("Traffic Columns"), this);
    TrafficColumnsMenu->setObjectName(QStringLiteral("TrafficColumnsMenu"));
    static const char* const names[kTrafficColumnCount] = {"Sent",        "Received", "SendRate",
                                                           "ReceiveRate", "Rtt",      "Retransmits"};
    for (int c = 0; c < kTrafficColumnCount; ++c) {
        const auto column = TrafficColumn(c);
        const QString title = TrafficColumnTitle(column);
        auto* action = new QAction(title, this);
        action->setObjectName(QStringLiteral("TrafficColumn") + QLatin1String(names[c]));
        action->setCheckable(true);
        action->setChecked(shown.contains(title));
        action->setToolTip(QStringLiteral("Show the \"%1\" column").arg(title));
        action->setStatusTip(action->toolTip());
        connect(action, &QAction::toggled, this, [this, column](bool checked) { TrafficColumnClick(column, checked); });
        TrafficColumnActions[size_t(c)] = action;
        TrafficColumnsMenu->addAction(action);
    }
    PopupMenu1->addMenu(TrafficColumnsMenu);

    // The column titles offer both.
    QHeaderView* header = DBGFDMemIpConnsList->horizontalHeader();
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* titleMenu = new QMenu(this);
    titleMenu->setObjectName(QStringLiteral("TitleMenu"));
    titleMenu->addAction(ShowTraffic);
    titleMenu->addSeparator();
    for (QAction* action : TrafficColumnActions)
        titleMenu->addAction(action);
    connect(header, &QWidget::customContextMenuRequested, this,
            [header, titleMenu](const QPoint& pos) { titleMenu->popup(header->mapToGlobal(pos)); });
    connect(ShowTraffic, &QAction::toggled, this, &TFrmLinkwatchT::ShowTrafficClick);
    ShowTraffic->setChecked(QSettings().value(kShowTrafficKey, false).toBool());
    applyTrafficWanted();
    m_platforms.conns.setTrafficWanted(m_refresh->trafficWanted()); // no refresh has run yet

    // The graph follows the row the user chooses, not the first row each refresh selects.
    connect(DBGFDMemIpConnsList->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        if (!m_programSelects)
            trafficRowChosen();
    });
}

void TFrmLinkwatchT::ShowTrafficClick(bool checked)
{
    QSettings().setValue(kShowTrafficKey, checked);
    TrafficView->clear();
    TrafficView->setVisible(checked);
    if (checked)
        sizeTrafficDock();
    applyTrafficWanted();
}

int TFrmLinkwatchT::trafficDockHeight() const
{
    // The table keeps most of the window: the dock takes about a quarter of it unless the user chose otherwise.
    const int chosen = QSettings().value(kTrafficDockHeightKey, 0).toInt();
    const int fallback = std::clamp(height() / 4, TrafficView->minimumSizeHint().height(), 300);
    return std::clamp(chosen > 0 ? chosen : fallback, TrafficView->minimumSizeHint().height(),
                      std::max(height() * 2 / 3, TrafficView->minimumSizeHint().height()));
}

void TFrmLinkwatchT::keepTrafficDockHeight()
{
    // The height the window leaves the docked dock at is the one it comes back with.
    if (m_shown && ShowTraffic->isChecked() && !TrafficView->isHidden() && !TrafficView->isFloating())
        QSettings().setValue(kTrafficDockHeightKey, TrafficView->height());
}

void TFrmLinkwatchT::sizeTrafficDock()
{
    if (!m_shown || !TrafficView->isVisible() || TrafficView->isFloating())
        return;
    resizeDocks({TrafficView}, {trafficDockHeight()}, Qt::Vertical);
}

void TFrmLinkwatchT::TrafficColumnClick(TrafficColumn column, bool checked)
{
    QStringList shown;
    for (int c = 0; c < kTrafficColumnCount; ++c)
        if (TrafficColumnActions[size_t(c)]->isChecked())
            shown << TrafficColumnTitle(TrafficColumn(c));
    QSettings().setValue(kTrafficColumnsKey, shown);
    if (FDMemIpConnsList->fieldCount() > 0) { // the columns are made when the window is first shown
        DBGFDMemIpConnsList->setColumnHidden(FDMemIpConnsList->trafficColumnIndex(column), !checked);
        if (checked)
            SizeTrafficColumns(DBGFDMemIpConnsList);
    }
    applyTrafficWanted();
}

void TFrmLinkwatchT::applyTrafficWanted()
{
    bool wanted = ShowTraffic->isChecked();
    for (QAction* action : TrafficColumnActions)
        wanted = wanted || action->isChecked();
    m_refresh->setTrafficWanted(wanted);
}

void TFrmLinkwatchT::showTraffic(std::vector<ProcessTraffic> processes, const TrafficTotals& machine, qint64 ms)
{
    if (!ShowTraffic->isChecked())
        return;
    TrafficView->update(std::move(processes), machine, FDMemIpConnsList->storedTraffic(), ms);
    const QString counts = StatusBar1->panelText(2);
    const QString total = TrafficStatusText(machine);
    StatusBar1->setPanelText(2, counts.isEmpty() ? total : counts + QStringLiteral("; ") + total);
}

void TFrmLinkwatchT::trafficRowChosen()
{
    const QModelIndex current = DBGFDMemIpConnsList->currentIndex();
    if (!ShowTraffic->isChecked() || !current.isValid() || FDMemIpConnsList->fieldCount() == 0)
        return;
    const int row = current.row();
    auto field = [&](const char* name) {
        return FDMemIpConnsList->text(row, FDMemIpConnsList->fieldIndex(QLatin1String(name)));
    };
    const QString proto = field("Proto");
    const QString remote = field("Remote IP and Port");
    QString title = proto + QLatin1Char(' ') + field("Local IP and Port");
    if (!remote.isEmpty())
        title += QStringLiteral(" → ") + remote;
    if (const QString process = field("Process Id and Name"); !process.isEmpty())
        title += QStringLiteral(", ") + process;
    const RowTraffic* t = FDMemIpConnsList->traffic(row);
    if (proto.startsWith(QLatin1String("UDP")))
        TrafficView->showConnection(0, title + QStringLiteral(": UDP sockets have no traffic figures"));
    else if (FDMemIpConnsList->isClosedRow(row))
        TrafficView->showConnection(0, title + QStringLiteral(": closed"));
    else if (!t || t->socketId == 0 || !t->has(TrafficColumn::Sent))
        TrafficView->showConnection(0, title + QStringLiteral(": no traffic figures"));
    else
        TrafficView->showConnection(t->socketId, title);
}
