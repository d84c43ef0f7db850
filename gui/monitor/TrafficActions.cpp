// The traffic figures in the window: the "Show Traffic" choice, the traffic dock and the status bar's total rate.
#include "ConnPlatform.h"
#include "MonitorTableModel.h"
#include "StatusPanels.h"
#include "TFrmLinkwatchT.h"
#include "TrafficDock.h"
#include "TrafficTracker.h"

#include <QHeaderView>
#include <QMenu>
#include <QSettings>
#include <QTableView>

namespace {
const QString kShowTrafficKey = QStringLiteral("ShowTraffic");
} // namespace

void TFrmLinkwatchT::initTraffic()
{
    m_trafficTracker = std::make_unique<TrafficTracker>(m_clock);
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
    // The column titles offer it too.
    QHeaderView* header = DBGFDMemIpConnsList->horizontalHeader();
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* titleMenu = new QMenu(this);
    titleMenu->setObjectName(QStringLiteral("TitleMenu"));
    titleMenu->addAction(ShowTraffic);
    connect(header, &QWidget::customContextMenuRequested, this,
            [header, titleMenu](const QPoint& pos) { titleMenu->popup(header->mapToGlobal(pos)); });
    connect(ShowTraffic, &QAction::toggled, this, &TFrmLinkwatchT::ShowTrafficClick);
    ShowTraffic->setChecked(QSettings().value(kShowTrafficKey, false).toBool());
}

void TFrmLinkwatchT::ShowTrafficClick(bool checked)
{
    QSettings().setValue(kShowTrafficKey, checked);
    // The kernel's figures make each dump larger: they are asked for only while shown.
    m_platforms.conns.setTrafficWanted(checked);
    m_trafficTracker->reset();
    TrafficView->clear();
    TrafficView->setVisible(checked);
}

void TFrmLinkwatchT::showTraffic()
{
    if (!ShowTraffic || !ShowTraffic->isChecked())
        return;
    m_trafficTracker->update(*IpConnRows);
    TrafficView->update(*IpConnRows, m_clock.nowMs());
    const QString counts = StatusBar1->panelText(2);
    const QString total = TrafficStatusText(SumTraffic(*IpConnRows));
    StatusBar1->setPanelText(2, counts.isEmpty() ? total : counts + QStringLiteral("; ") + total);
}
