#pragma once

#include "PortScanner.h"
#include "ScanHistory.h"
#include "UiSeam.h"

#include <QDialog>

#include <atomic>
#include <memory>

class HistoryViewModel;
class TableIPPORTModel;
class QAction;
class QBoxLayout;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableView;
class QToolButton;
class QWidget;
class ScanPlatform;
class TFrmSettings;

/**
 * @brief The port-scan window: scan criteria, the scan log, the result table, the history panel and the
 * settings. The scan runs on a worker thread while the window shows its events in scan order.
 */
class TFrmPortScan : public QDialog
{
    Q_OBJECT
public:
    /** @brief `dataDir` holds "portscan.db3" and "PortScan.Ini". */
    TFrmPortScan(UiSeam& seam, ScanPlatform& platform, const QString& dataDir, QWidget* parent = nullptr);
    ~TFrmPortScan() override;

    /** @brief Puts a host into the host field and selects known-ports mode, as opening from a table row does. */
    void prepareKnownPortsScan(const QString& host);

    // --- scan (engine events shown in order)
    void BtnScanClick();
    void BtnStopClick();
    void ProgressDialog(int ProgressMax, bool ISIPProgressBar, int ProgressIPMax);
    void DisableEnableControls(bool IsToolBar, bool IsEdHost, bool IsRichResult, bool IsPanelCritEnable);
    void CBKnownPortsChange();
    bool isScanning() const { return m_scanning; }

    // --- history and settings
    bool CreateDatabase();
    void DBGHistoryDblClick();
    void DeleteRow1Click();

    // --- window actions
    /** @brief The settings dialog, owned by this window; what the user chooses there is stored and applied here. */
    TFrmSettings* newSettingsDialog();
    void SBSettingsClick();
    void SBSaveResultClick();
    void SBHelpClick();
    void SBAboutClick();
    void SBHistoryClick();
    void Clearscanresult1Click();
    void Browse1Click();
    void PopupRichResultPopup();
    void Hide1Click();
    void Browse2Click();
    void RemoteDesktop1Click();
    void FTP1Click();
    void PopupDBGHistoryPopup();
    void CBKnowClick();
    void CBPortListClick();

    /** @brief Whether the grid shows the history view (else the result table). */
    bool gridShowsHistory() const { return m_gridShowsHistory; }
    QString statusPanelText(int panel) const;
    UiSeam& seam() const { return m_seam; }
    ScanHistory& history() { return m_history; }

    // --- settings and locations
    QString MYAPPPATH;
    QString CurrAppINI;
    bool IsStopButton = false;
    bool ShowOnlyOpenPorts = false;
    bool SaveHostHistory = true;
    int ConnectTimeout = 100;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void reject() override;

private:
    // The parts of the window, top to bottom, then the two panels that lie over them when shown.
    void buildUi();
    void buildToolbar(QBoxLayout* outer);
    void buildCriteria(QBoxLayout* outer);
    void buildLog(QBoxLayout* outer);
    void buildStatusBar(QBoxLayout* outer);
    void buildProgressPanel();
    void buildHistoryPanel();
    QAction* addMenuAction(QMenu* menu, const char* name, const QString& text, void (TFrmPortScan::*slot)());
    void FormShow();
    QToolButton* makeToolButton(const char* name, const QString& tip, const char* icon);
    /** @brief Appends log lines; `red` marks the open-port lines, written red and bold. */
    void appendLog(const QStringList& lines, const std::vector<bool>& red = {});
    void writeLine(const QString& line) { appendLog(QStringList{line}); }
    void showEvents(const ScanPlan& plan, const std::vector<ScanEvent>& events, int generation);
    void placePanels();
    void showPanel(bool historyView);
    void closeHistoryView();
    bool reopenHistoryView();
    void dbError(const QString& error);
    void setStatusPanel(int panel, const QString& text);
    /** @brief The status bar's captions while a scan runs; all four panels empty at rest. */
    void setScanStatus(bool scanning);
    /** @brief Back to the window at rest: progress hidden, controls enabled, status bar cleared. */
    void endScanDisplay();
    /** @brief Host and port of the current result row; false when there is none. */
    bool currentResult(QString& host, int& port) const;

    UiSeam& m_seam;
    ScanPlatform& m_platform;
    QString m_dataDir;
    ScanHistory m_history;
    std::atomic<bool> m_stop{false};
    bool m_scanning = false;
    bool m_closeAfterScan = false;
    bool m_shown = false;
    bool m_gridShowsHistory = true;
    bool m_logHasLine = false; ///< the log has had a line written since it was cleared
    int m_generation = 0;      ///< events of an earlier, stopped scan are ignored
    QList<QLabel*> m_statusPanels;

    // The widgets under the names of the design; tests find them by these object names.
    QToolButton* SBSettings = nullptr;
    QToolButton* SBSaveResult = nullptr;
    QToolButton* SBHelp = nullptr;
    QToolButton* SBAbout = nullptr;
    QWidget* PanelCrit = nullptr;
    QLineEdit* EdHost = nullptr;
    QComboBox* CBKnownPorts = nullptr;
    QSpinBox* PortFrom = nullptr;
    QSpinBox* PortTo = nullptr;
    QLineEdit* PortList = nullptr;
    QCheckBox* CBPortList = nullptr;
    QCheckBox* CBKnow = nullptr;
    QPushButton* BtnScan = nullptr;
    QToolButton* SBHistory = nullptr;
    QWidget* PanelRichResult = nullptr;
    QPlainTextEdit* RichResult = nullptr;
    QFrame* PanelDialog = nullptr;
    QProgressBar* ProgressIP = nullptr;
    QProgressBar* ProgressScan = nullptr;
    QPushButton* BtnStop = nullptr;
    QFrame* PanelHistory = nullptr;
    QTableView* DBGHistory = nullptr;
    QMenu* PopupRichResult = nullptr;
    QAction* SaveScanResult1 = nullptr;
    QAction* Clearscanresult1 = nullptr;
    QAction* Browse1 = nullptr;
    QMenu* PopupDBGHistory = nullptr;
    QAction* DeleteRow1 = nullptr;
    QAction* Hide1 = nullptr;
    QAction* Select1 = nullptr;
    QAction* Browse2 = nullptr;
    QAction* RemoteDesktop1 = nullptr;
    QAction* FTP1 = nullptr;
    TableIPPORTModel* TableIPPORT = nullptr;
    HistoryViewModel* SelPortscanhistory = nullptr;
};
