#pragma once

#include "Clock.h"
#include "ConnInfo.h"
#include "Platforms.h"
#include "RefreshController.h"
#include "TrafficColumns.h"
#include "UiSeam.h"

#include <QMainWindow>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class DnsProbe;
class LiveView;
class MonitorGrid;
class MonitorTableModel;
class TFrmResultT;
class TProbePing;
class TProbeTraceRoute;
class StatusPanels;
class TrafficDock;
class TDomainNameCache;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSpinBox;
class QTableView;
class QToolButton;
class QVBoxLayout;
class QWidget;

/// What the row commands act on: the selected row as it was when the command started.
struct SelectedRow
{
    QString address;  ///< the remote address without its port; empty when the row has none
    QString pidText;  ///< the process-id part of "Process Id and Name", as shown
    QString program;  ///< the name part of "Process Id and Name"
    bool closed = false; ///< a closed row of the live view: no process or connection left to act on
    qint64 snapshotStart = -1; ///< start clock when the table's snapshot was taken (-1: none taken)
};

/**
 * @brief The main window: the monitor table and its grid, the refresh cycle (through its RefreshController),
 * sorting and finding, the host-name lookup of the selected row, the process and disconnect commands and the
 * exports. Its widgets are its own: tests find them by object name.
 */
class TFrmLinkwatchT : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr qint64 TriggerDisabled = RefreshController::TriggerDisabled;
    static constexpr qint64 TriggerImmediate = RefreshController::TriggerImmediate;
    /// The update interval's range in seconds.
    static constexpr int kMinIntervalSecs = 2;
    static constexpr int kMaxIntervalSecs = 120;

    TFrmLinkwatchT(UiSeam& seam, const Platforms& platforms, Clock& clock = Clock::steady(), QWidget* parent = nullptr);
    ~TFrmLinkwatchT() override;

    // --- start-up and monitor table
    /** @brief The address family of the selected IpFamily item (AfAny, AfIPv4 or AfIPv6). */
    int GetIpFamilyAF() const;
    /** @brief Fills the hidden lists of the machine's own addresses. */
    void SetLocalIPs();
    /** @brief The rows shown (the last snapshot). */
    const TConnRows& shownRows() const { return *IpConnRows; }
    /** @brief The table's column titles without sort marks. */
    const QStringList& originalTitles() const { return FOriginalTitles; }

    // --- refresh cycle
    void doIpConnUpdateClick();
    /**
     * @brief With background refreshes the snapshot and its row texts are made on a refresh thread and the
     * table swaps in the finished result; without (the default) a refresh runs to its end in the call.
     */
    void setBackgroundRefresh(bool on);
    /** @brief Whether a background refresh is under way. */
    bool refreshRunning() const;
    void doIpConnStartClick();
    void doIpConnStopClick();
    void CommonTimerTimer();
    const RefreshController& refreshController() const { return *m_refresh; }

    // --- grid presentation
    void DBGFDMemIpConnsListTitleClick(int column);
    void SBFindClick();

    // --- the selected row (RowReaders.cpp)
    SelectedRow selectedRow() const;
    /** @brief Whether the row has a remote address to act on. */
    static bool CheckIP(const SelectedRow& row);
    /** @brief The row's process id; none after telling the user why (closed row, no number). */
    std::optional<int> CheckProcessID(const SelectedRow& row);

    // --- host-name lookup (HostNameActions.cpp)
    void GetHostNameClick();
    QString GetHostName(const QString& ip);
    void IpConnNameUpdateEvent(QObject* sender, int itemNr);
    /** @brief The last answer "Get Host Name" had at once (the address itself while none is known). */
    const QString& remoteHost() const { return RemoteHost; }
    /** @brief The last late answer of the name cache, and how many came. */
    const QString& remoteHostCallBack() const { return RemoteHostCallBack; }
    int hostNameReports() const { return m_hostNameReports; }

    // --- whois (WhoisActions.cpp)
    void WhoisClick();

    // --- process and disconnect actions (ProcessActions.cpp)
    void KillProcessClick();
    void KillProcessTreeClick();
    void OpenProcessLocationClick();
    void CopyProcessPathClick();
    void DisconnectRemoteIPClick();
    void DisconnectProcessClick();

    // --- diagnostics (DiagActions.cpp)
    void PingClick();
    void TracerouteClick();
    void GeolocationClick();
    void DnsRecordQueryClick();
    void MyPing(const QString& HOST);
    void MyTraceroute(const QString& HOST);
    void ProbeTraceRoute1Hop(TProbeTraceRoute* Sender, int HopNumber, const QString& HostAddress, int Duration);
    void dns1Response(DnsProbe* Sender, int RequestId, const QString& Domain, int StatusCode,
                      const QString& Description, bool Authoritative);
    // --- port scan (PortScanActions.cpp)
    void PortScanClick();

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

    /** @brief Whether a kill or cut is under way on its thread (the window stays usable meanwhile). */
    bool commandRunning() const { return m_commandRunning; }

signals:
    /** @brief A refresh has ended: its rows are shown, or its error was told, or it had no rows. */
    void refreshEnded();
    /** @brief A kill or cut has ended and its outcome was told. */
    void commandEnded();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The parts of the window, made in this order (TFrmLinkwatchT.cpp).
    void buildUi();
    QWidget* buildToolbar(QWidget* parent);
    QWidget* buildLocalAddressBar(QWidget* parent);
    QWidget* buildFindBar(QWidget* parent);
    MonitorGrid* buildGrid(QWidget* parent);
    void buildRowMenu();
    void buildStatusBar(QWidget* parent, QVBoxLayout& outer);
    QAction* makeAction(const char* objectName, const QString& text, const char* icon);
    void FormShow();
    /** @brief Sets up the name cache and its callback (HostNameActions.cpp). */
    void initHostNameLookup();
    /** @brief Sets up the probe engines, the result window and the diagnostic commands (DiagActions.cpp). */
    void initDiagnostics();
    /** @brief The update interval as typed, brought into its range and shown so in its box. */
    int takeIntervalSecs();
    /** @brief What a refresh is asked for, from the window's choices. */
    RefreshChoices refreshChoices() const;
    /** @brief Shows a finished refresh: its rows, its error or its traffic figures. */
    void showRefresh(Refresh& refresh);
    // Live view.
    void initLiveView();
    void liveViewTimerStarted();
    void liveViewTimerStopped();
    /** @brief Sets what the empty table says: how to fill it, or that the filter lets no row through. */
    void updateEmptyHint();
    /** @brief Enables the row menu's commands for the selected row. */
    void updateRowMenu();
    /** @brief Tells the user and returns true when the row is closed. */
    bool refuseOnClosedRow(const SelectedRow& row);
    // Process commands (ProcessActions.cpp).
    void terminateRowProcess(bool tree);
    /** @brief Runs work on a thread of its own and what it returns back on this one (one command at a time). */
    void runOffUiThread(std::function<std::function<void()>()> work);
    /** @brief Tells the user and returns true while a kill or cut runs. */
    bool refuseWhileCommandRuns();
    /** @brief Whether "Show every owner…" in the status bar could start a helper that lifts a refusal for lack of rights. */
    bool helperCouldHelp() const;
    /// Kills and cuts the helper refused for want of a record so far; compared before and after a command.
    uint64_t refusedUnrecordedCount() const;
    bool refusedUnrecordedSince(uint64_t before) const;
    // Traffic figures (TrafficActions.cpp).
    void initTraffic();
    void ShowTrafficClick(bool checked);
    /** @brief The traffic dock's height: the one the user left it at, else about a quarter of the window. */
    int trafficDockHeight() const;
    /** @brief Gives the shown dock its height. */
    void sizeTrafficDock();
    /** @brief Keeps the docked dock's height for the next start. */
    void keepTrafficDockHeight();
    /** @brief Shows or hides the traffic column of a choice, and keeps the choices. */
    void TrafficColumnClick(TrafficColumn column, bool checked);
    /** @brief Asks the engine for the figures while the dock or a traffic column shows them, else not. */
    void applyTrafficWanted();
    /** @brief Gives the totals a refresh made (at clock time ms) to the dock and the status bar. */
    void showTraffic(std::vector<ProcessTraffic> processes, const TrafficTotals& machine, qint64 ms);
    /** @brief The user chose a row of the table: the dock graphs its connection. */
    void trafficRowChosen();

    UiSeam& m_seam;
    Platforms m_platforms;
    Clock& m_clock;
    bool m_shown = false;
    bool m_programSelects = false; ///< the window, not the user, moves the current row
    int m_hostNameReports = 0;
    // Declared before the controller, which uses it until the controller is gone.
    std::unique_ptr<LiveView> m_liveView;
    std::unique_ptr<RefreshController> m_refresh;
    std::thread m_command;         ///< the kill or cut under way (ProcessActions.cpp)
    bool m_commandRunning = false; ///< until its outcome was told

    // --- window state
    /// The rows shown, finished before they are shared with the live view's comparison for the next refresh.
    std::shared_ptr<const TConnRows> IpConnRows = std::make_shared<const TConnRows>();
    QStringList FOriginalTitles;
    QString RemoteHost;
    QString RemoteHostCallBack;
    QString FHostNameAsked;     ///< the address "Get Host Name" asked about last; late answers must match it
    qint64 FSnapshotStart = -1; ///< start clock when the table's snapshot was taken (-1: none taken)

    // --- components
    MonitorTableModel* FDMemIpConnsList = nullptr;
    MonitorGrid* DBGFDMemIpConnsList = nullptr;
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
    StatusPanels* StatusBar1 = nullptr;
    QMenu* PopupMenu1 = nullptr; ///< the row menu
    QMenu* PopupMenu2 = nullptr; ///< the status bar's menu
    QAction* SBOnce = nullptr;
    QAction* SBStart = nullptr;
    QAction* SBStop = nullptr;
    QAction* SBExcel = nullptr;
    QAction* SBExportJSON = nullptr;
    QAction* SBHtml = nullptr;
    QAction* SBAbout = nullptr;
    QAction* SBExit = nullptr;
    QAction* SBFind = nullptr;
    QAction* m_whois = nullptr;
    QAction* m_getHostName = nullptr;
    QAction* m_ping = nullptr;
    QAction* m_traceroute = nullptr;
    QAction* m_portScan = nullptr;
    QAction* m_geolocation = nullptr;
    QAction* m_killProcess = nullptr;
    QAction* m_killProcessTree = nullptr;
    QAction* m_openProcessLocation = nullptr;
    QAction* m_copyProcessPath = nullptr;
    QAction* m_disconnectRemoteIP = nullptr;
    QAction* m_disconnectProcess = nullptr;
    QAction* m_dnsRecordQuery = nullptr;
    TDomainNameCache* DomainNameCache1 = nullptr;
    std::unique_ptr<TProbePing> ProbePing1; ///< nullptr when no probe sockets were handed in
    std::unique_ptr<TProbeTraceRoute> ProbeTraceRoute1;
    DnsProbe* dns1 = nullptr; ///< nullptr when no DNS engine was handed in
    TFrmResultT* FrmResultT = nullptr;
};
