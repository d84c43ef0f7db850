#pragma once

#include "Clock.h"
#include "ConnInfo.h"
#include "Platforms.h"
#include "TrafficTracker.h"
#include "TrafficColumns.h"
#include "UiSeam.h"

#include <QMainWindow>
#include <QStringList>

#include <array>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

class DnsProbe;
class LiveView;
class MonitorTableModel;
class TFrmResultT;
class TProbePing;
class TProbeTraceRoute;
class StatusPanels;
class TrafficDock;
class TrafficTracker;
class TDomainNameCache;
class QAction;
class QComboBox;
class QLineEdit;
class QMenu;
class QSpinBox;
class QTableView;
class QTimer;
class QToolButton;
class QWidget;

/**
 * @brief The main window: the monitor table and its grid, the refresh cycle, sorting and finding,
 * the host-name lookup of the selected row, the process and disconnect commands and the exports.
 * Fields keep the names of the window's design so a behaviour can be found by its name.
 */
class TFrmLinkwatchT : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr qint64 TriggerDisabled = std::numeric_limits<qint64>::max();
    static constexpr qint64 TriggerImmediate = std::numeric_limits<qint64>::max() - 1;

    TFrmLinkwatchT(UiSeam& seam, const Platforms& platforms, Clock& clock = Clock::steady(), QWidget* parent = nullptr);
    ~TFrmLinkwatchT() override;

    // --- start-up and monitor table
    /** @brief The address family of the selected IpFamily item (0, 2 or 23). */
    int GetIpFamilyAF() const;
    /** @brief Fills the hidden lists of the machine's own addresses. */
    void SetLocalIPs();

    // --- refresh cycle
    void doIpConnUpdateClick();
    /**
     * @brief With background refreshes the snapshot and its row texts are made on a refresh thread and the
     * table swaps in the finished result; without (the default) a refresh runs to its end in the call.
     */
    void setBackgroundRefresh(bool on) { m_backgroundRefresh = on; }
    /** @brief Whether a background refresh is under way. */
    bool refreshRunning() const { return m_refresh != nullptr; }
    void doIpConnStartClick();
    void doIpConnStopClick();
    void CommonTimerTimer();
    qint64 TriggerAfterSecs(qint64 seconds) const;
    bool TriggerDue(qint64 trigger) const;

    // --- grid presentation
    void DBGFDMemIpConnsListTitleClick(int column);
    void SBFindClick();

    // --- host-name lookup (HostNameActions.cpp)
    void G1Click();
    QString GetHostName(const QString& ip);
    void IpConnNameUpdateEvent(QObject* sender, int itemNr);

    // --- whois (WhoisActions.cpp)
    void W1Click();

    // --- process actions (ProcessActions.cpp)
    bool CheckIP();
    bool CheckProcessID();
    void K1Click();
    void erminateTree1Click();
    void O1Click();
    void C1Click();

    // --- disconnect actions (ProcessActions.cpp)
    void D1Click();
    void D3Click();

    // --- diagnostics (DiagActions.cpp)
    void P1Click();
    void T1Click();
    void N1Click();
    void D2Click();
    void MyPing(const QString& HOST);
    void MyTraceroute(const QString& HOST);
    void ProbeTraceRoute1Hop(TProbeTraceRoute* Sender, int HopNumber, const QString& HostAddress, int Duration);
    void dns1Response(DnsProbe* Sender, int RequestId, const QString& Domain, int StatusCode,
                      const QString& Description, bool Authoritative);
    // --- port scan (PortScanActions.cpp)
    void P2Click();

    // --- exports (ExportActions.cpp)
    void SBExportJSONClick();
    void SBHtmlClick();
    void BExcelClick();

    void SBAboutClick();
    void SBExitClick();

    // --- live view: change highlights, closed rows, short connections, the row filter
    void HighlightChangesClick(bool checked);
    void EdFilterChange(const QString& text);
    /** @brief Whether the selected row is a closed one; the process and disconnect commands refuse it. */
    bool selectedRowClosed() const;

    /** @brief The text of a field of the selected row (empty when the table is empty). */
    QString selectedField(int field) const;
    /** @brief The text of status-bar panel 0 or 1. */
    QString statusPanelText(int panel) const;
    void setStatusPanelText(int panel, const QString& text);

    UiSeam& seam() const { return m_seam; }
    Clock& clock() const { return m_clock; }
    const Platforms& platforms() const { return m_platforms; }

    // --- window state
    /// The rows shown, finished before they are shared with the live view's comparison for the next refresh.
    std::shared_ptr<const TConnRows> IpConnRows = std::make_shared<const TConnRows>();
    qint64 IpConnUpdateTrg = TriggerDisabled;
    QStringList FOriginalTitles;
    QString IP;
    int Processid = 0;
    QString ProcessIdStr;
    QString Prog;
    int MsgDlgRes = 0;
    QString RemoteHost;
    QString RemoteHostCallBack;
    QString FHostNameAsked;     ///< the address "Get Host Name" asked about last; late answers must match it
    qint64 FSnapshotStart = -1; ///< start clock when the table's snapshot was taken (-1: none taken)

    // --- components
    MonitorTableModel* FDMemIpConnsList = nullptr;
    QTableView* DBGFDMemIpConnsList = nullptr;
    QComboBox* IpConnType = nullptr;
    QComboBox* IpFamily = nullptr;
    QSpinBox* IpConnsSecs = nullptr;
    QComboBox* LocalIPv4 = nullptr;
    QComboBox* LocalIPv6 = nullptr;
    QLineEdit* EdFind = nullptr;
    QLineEdit* EdFilter = nullptr;
    QAction* HighlightChanges = nullptr;
    QAction* ShowTraffic = nullptr; ///< "Show Traffic": the traffic dock and the status bar's total rate
    TrafficDock* TrafficView = nullptr;
    /// The traffic columns' choices ("Sent" ... "Retransmits"), in the column titles' menu and the row menu.
    std::array<QAction*, kTrafficColumnCount> TrafficColumnActions{};
    QMenu* TrafficColumnsMenu = nullptr; ///< "Traffic Columns", the row menu's way to them by keyboard
    QTimer* CommonTimer = nullptr;
    StatusPanels* StatusBar1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QMenu* PopupMenu2 = nullptr;
    QAction* SBOnce = nullptr;
    QAction* SBStart = nullptr;
    QAction* SBStop = nullptr;
    QAction* SBExcel = nullptr;
    QAction* SBExportJSON = nullptr;
    QAction* SBHtml = nullptr;
    QAction* SBAbout = nullptr;
    QAction* SBExit = nullptr;
    QAction* SBFind = nullptr;
    QAction* W1 = nullptr;
    QAction* G1 = nullptr;
    QAction* P1 = nullptr;
    QAction* T1 = nullptr;
    QAction* P2 = nullptr;
    QAction* N1 = nullptr;
    QAction* K1 = nullptr;
    QAction* erminateTree1 = nullptr;
    QAction* O1 = nullptr;
    QAction* C1 = nullptr;
    QAction* D1 = nullptr;
    QAction* D3 = nullptr;
    QAction* D2 = nullptr;
    TDomainNameCache* DomainNameCache1 = nullptr;
    std::unique_ptr<TProbePing> ProbePing1; ///< nullptr when no probe sockets were handed in
    std::unique_ptr<TProbeTraceRoute> ProbeTraceRoute1;
    DnsProbe* dns1 = nullptr; ///< nullptr when no DNS engine was handed in
    TFrmResultT* FrmResultT = nullptr;

signals:
    /** @brief A refresh has ended: its rows are shown, or its error was told, or it had no rows. */
    void refreshEnded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildUi();
    QAction* makeAction(const char* objectName, const QString& text, const char* icon);
    void FormShow();
    /** @brief Sets up the name cache and its callback (HostNameActions.cpp). */
    void initHostNameLookup();
    /** @brief Sets up the probe engines, the result window and the diagnostic commands (DiagActions.cpp). */
    void initDiagnostics();
    /** @brief Row texts of a snapshot, fieldCount() texts per row. */
    std::vector<QString> rowTexts(const TConnRows& rows) const;
    // Refresh: made (makeRefresh, runRefresh: no widgets, any thread), then shown (showRefresh).
    struct Refresh;
    std::unique_ptr<Refresh> makeRefresh(bool timed);
    void runRefresh(Refresh& refresh);
    void showRefresh(Refresh& refresh);
    void startBackgroundRefresh(bool timed);
    void backgroundRefreshDone();
    // Live view.
    void initLiveView();
    void liveViewTimerStarted();
    void liveViewTimerStopped();
    /** @brief Enables the row menu's commands for the selected row. */
    void updateRowMenu();
    /** @brief Tells the user and returns true when the selected row is closed. */
    bool refuseOnClosedRow();

    UiSeam& m_seam;
    Platforms m_platforms;
    Clock& m_clock;
    bool m_shown = false;
    std::unique_ptr<LiveView> m_liveView;
    bool m_backgroundRefresh = false;
    std::unique_ptr<Refresh> m_refresh; ///< the background refresh under way
    std::thread m_disposal;             ///< frees what the last background refresh replaced
    bool m_refreshAgain = false;        ///< "Once" or a tick came while one ran: another follows it
    bool m_timedAgain = false;          ///< the one that follows is the timer's
    bool m_liveResetWanted = false;     ///< the highlight switch moved while a refresh compared
    // Traffic figures (TrafficActions.cpp).
    void initTraffic();
    void ShowTrafficClick(bool checked);
    /** @brief Shows or hides the traffic column of a choice, and keeps the choices. */
    void TrafficColumnClick(TrafficColumn column, bool checked);
    /** @brief Asks the engine for the figures while the dock or a traffic column shows them, else not. */
    void applyTrafficWanted();
    /** @brief Gives the totals a refresh made (runRefresh, at clock time ms) to the dock and the status bar. */
    void showTraffic(std::vector<ProcessTraffic> processes, const TrafficTotals& machine, qint64 ms);
    /** @brief The user chose a row of the table: the dock graphs its connection. */
    void trafficRowChosen();
    std::unique_ptr<TrafficTracker> m_trafficTracker; ///< used by the refresh under way only
    bool m_trafficWanted = false;      ///< the figures are asked for
    bool m_trafficResetWanted = false; ///< the next refresh forgets the counts before (they are stale)
    bool m_programSelects = false;     ///< the window, not the user, moves the current row
};
