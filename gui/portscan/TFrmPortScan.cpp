#include "TFrmPortScan.h"

#include "Accessibility.h"
#include "CommonFunctions.h"

#include "FileDateStamp.h"
#include "Icons.h"
#include "KnownPorts.h"
#include "PortScanModels.h"
#include "SafeWrite.h"
#include "ScanPlatform.h"
#include "ScanSettings.h"
#include "TFrmHelp.h"
#include "TFrmSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>
#include <QTextBlock>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

TFrmPortScan::TFrmPortScan(UiSeam& seam, ScanPlatform& platform, const QString& dataDir, QWidget* parent)
    : QDialog(parent), m_seam(seam), m_platform(platform), m_dataDir(dataDir), m_history(dataDir)
{
    setObjectName(QStringLiteral("FrmPortScan"));
    setWindowTitle(QStringLiteral("Port Scan"));
    InstallKeyboardContextMenus();
    // Named, so tests find them as they find the widgets.
    TableIPPORT = new TableIPPORTModel(this);
    TableIPPORT->setObjectName(QStringLiteral("TableIPPORT"));
    SelPortscanhistory = new HistoryViewModel(this);
    SelPortscanhistory->setObjectName(QStringLiteral("SelPortscanhistory"));
    buildUi();
}

TFrmPortScan::~TFrmPortScan()
{
    m_stop = true;
}

QToolButton* TFrmPortScan::makeToolButton(const char* name, const QString& tip, const char* icon)
{
    auto* b = new QToolButton(this);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(LinkwatchIcon(QString::fromLatin1(icon)));
    b->setIconSize(QSize(28, 28));
    b->setAutoRaise(true);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    return b;
}

QAction* TFrmPortScan::addMenuAction(QMenu* menu, const char* name, const QString& text, void (TFrmPortScan::*slot)())
{
    auto* a = menu->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, slot);
    return a;
}

void TFrmPortScan::buildUi()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    buildToolbar(outer);
    buildCriteria(outer);
    buildLog(outer);
    buildStatusBar(outer);
    // The two panels lie over the layout while they are shown.
    buildProgressPanel();
    buildHistoryPanel();

    // Client area 613 x 543 at 96 dpi, centred on the desktop.
    const qreal scale = logicalDpiX() / 96.0;
    resize(int(613 * scale), int(543 * scale));
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = rect();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TFrmPortScan::buildToolbar(QBoxLayout* outer)
{
    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(4, 2, 4, 2);
    SBSettings = makeToolButton("SBSettings", QStringLiteral("Settings"), "settings");
    SBSaveResult = makeToolButton("SBSaveResult", QStringLiteral("Save scan result"), "save");
    SBHelp = makeToolButton("SBHelp", QStringLiteral("Help"), "help");
    SBAbout = makeToolButton("SBAbout", QStringLiteral("About"), "about");
    for (QToolButton* b : {SBSettings, SBSaveResult, SBHelp, SBAbout})
        toolbar->addWidget(b);
    toolbar->addStretch();
    outer->addLayout(toolbar);
    connect(SBSettings, &QToolButton::clicked, this, &TFrmPortScan::SBSettingsClick);
    connect(SBSaveResult, &QToolButton::clicked, this, &TFrmPortScan::SBSaveResultClick);
    connect(SBHelp, &QToolButton::clicked, this, &TFrmPortScan::SBHelpClick);
    connect(SBAbout, &QToolButton::clicked, this, &TFrmPortScan::SBAboutClick);
}

void TFrmPortScan::buildCriteria(QBoxLayout* outer)
{
    PanelCrit = new QWidget(this);
    PanelCrit->setObjectName(QStringLiteral("PanelCrit"));
    auto* grid = new QGridLayout(PanelCrit);
    const auto label = [&](const QString& text, QWidget* buddy, int row) {
        auto* l = new QLabel(text, PanelCrit);
        l->setBuddy(buddy);
        grid->addWidget(l, row, 0);
    };
    EdHost = new QLineEdit(QStringLiteral("127.0.0.1"), PanelCrit);
    EdHost->setObjectName(QStringLiteral("EdHost"));
    EdHost->setMaxLength(1024);
    EdHost->setAccessibleName(QStringLiteral("Host"));
    label(QStringLiteral("&Host:"), EdHost, 0);
    grid->addWidget(EdHost, 0, 1, 1, 2);
    SBHistory = new QToolButton(PanelCrit);
    SBHistory->setObjectName(QStringLiteral("SBHistory"));
    SBHistory->setText(QStringLiteral("∨"));
    QFont bold = SBHistory->font();
    bold.setBold(true);
    SBHistory->setFont(bold);
    SBHistory->setToolTip(QStringLiteral("Scan history"));
    SBHistory->setAccessibleName(QStringLiteral("Scan history"));
    grid->addWidget(SBHistory, 0, 3, Qt::AlignRight);
    connect(SBHistory, &QToolButton::clicked, this, &TFrmPortScan::SBHistoryClick);

    CBKnownPorts = new QComboBox(PanelCrit);
    CBKnownPorts->setObjectName(QStringLiteral("CBKnownPorts"));
    CBKnownPorts->addItems(KnownPortsListItems());
    CBKnownPorts->setCurrentIndex(-1);
    CBKnownPorts->setAccessibleName(QStringLiteral("Known ports"));
    label(QStringLiteral("&Known ports:"), CBKnownPorts, 1);
    grid->addWidget(CBKnownPorts, 1, 1, 1, 2);
    connect(CBKnownPorts, &QComboBox::activated, this, &TFrmPortScan::CBKnownPortsChange);

    const auto spin = [&](const char* name, const QString& accessible) {
        auto* s = new QSpinBox(PanelCrit);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(1, 65536);
        s->setValue(1);
        s->setAccessibleName(accessible);
        return s;
    };
    PortFrom = spin("PortFrom", QStringLiteral("From port"));
    label(QStringLiteral("&From Port:"), PortFrom, 2);
    grid->addWidget(PortFrom, 2, 1);
    PortTo = spin("PortTo", QStringLiteral("To port"));
    label(QStringLiteral("&To Port:"), PortTo, 3);
    grid->addWidget(PortTo, 3, 1);
    PortList = new QLineEdit(PanelCrit);
    PortList->setObjectName(QStringLiteral("PortList"));
    PortList->setMaxLength(300);
    PortList->setAccessibleName(QStringLiteral("Port list"));
    label(QStringLiteral("Port &list:"), PortList, 4);
    grid->addWidget(PortList, 4, 1, 1, 2);
    CBPortList = new QCheckBox(QStringLiteral("Port List"), PanelCrit);
    CBPortList->setObjectName(QStringLiteral("CBPortList"));
    CBKnow = new QCheckBox(QStringLiteral("Known ports"), PanelCrit);
    CBKnow->setObjectName(QStringLiteral("CBKnow"));
    grid->addWidget(CBPortList, 2, 2);
    grid->addWidget(CBKnow, 3, 2);
    connect(CBKnow, &QCheckBox::toggled, this, &TFrmPortScan::CBKnowClick);
    connect(CBPortList, &QCheckBox::toggled, this, &TFrmPortScan::CBPortListClick);
    BtnScan = new QPushButton(QStringLiteral("&Scan"), PanelCrit);
    BtnScan->setObjectName(QStringLiteral("BtnScan"));
    BtnScan->setDefault(true);
    grid->addWidget(BtnScan, 4, 3);
    connect(BtnScan, &QPushButton::clicked, this, &TFrmPortScan::BtnScanClick);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    // The criteria keep their height when the log is hidden, so the host row stays where the panels expect it.
    PanelCrit->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    outer->addWidget(PanelCrit);
}

void TFrmPortScan::buildLog(QBoxLayout* outer)
{
    PanelRichResult = new QWidget(this);
    PanelRichResult->setObjectName(QStringLiteral("PanelRichResult"));
    auto* logLayout = new QVBoxLayout(PanelRichResult);
    logLayout->setContentsMargins(4, 0, 4, 0);
    RichResult = new QPlainTextEdit(PanelRichResult);
    RichResult->setObjectName(QStringLiteral("RichResult"));
    RichResult->setReadOnly(true);
    RichResult->setLineWrapMode(QPlainTextEdit::NoWrap);
    RichResult->setAccessibleName(QStringLiteral("Scan log"));
    RichResult->setContextMenuPolicy(Qt::CustomContextMenu);
    logLayout->addWidget(RichResult);
    outer->addWidget(PanelRichResult, 1);
    outer->addStretch(0); // takes the log's room while it is hidden

    PopupRichResult = new QMenu(this);
    PopupRichResult->setObjectName(QStringLiteral("PopupRichResult"));
    SaveScanResult1 = addMenuAction(PopupRichResult, "SaveScanResult1", QStringLiteral("Save scan result"),
                                    &TFrmPortScan::SBSaveResultClick);
    Clearscanresult1 = addMenuAction(PopupRichResult, "Clearscanresult1", QStringLiteral("Clear scan result"),
                                     &TFrmPortScan::Clearscanresult1Click);
    Browse1 = addMenuAction(PopupRichResult, "Browse1", QStringLiteral("Show talbe view result"),
                            &TFrmPortScan::Browse1Click);
    connect(PopupRichResult, &QMenu::aboutToShow, this, &TFrmPortScan::PopupRichResultPopup);
    connect(RichResult, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupRichResult->popup(RichResult->viewport()->mapToGlobal(pos)); });
}

void TFrmPortScan::buildStatusBar(QBoxLayout* outer)
{
    // While a scan runs: "Scanning host:", the host, "port:", the port; empty at rest (setScanStatus).
    auto* status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    status->setSizeGripEnabled(false);
    const int widths[] = {85, 300, 50, 100};
    for (int i = 0; i < 4; ++i) {
        auto* l = new QLabel(status);
        l->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        l->setMinimumWidth(widths[i]);
        l->setFrameShape(QFrame::StyledPanel);
        status->addWidget(l, i == 3 ? 1 : 0);
        m_statusPanels << l;
    }
    outer->addWidget(status);
}

void TFrmPortScan::buildProgressPanel()
{
    // Over the middle of the window while a scan runs.
    PanelDialog = new QFrame(this);
    PanelDialog->setObjectName(QStringLiteral("PanelDialog"));
    PanelDialog->setFrameShape(QFrame::Panel);
    PanelDialog->setFrameShadow(QFrame::Raised);
    PanelDialog->setAutoFillBackground(true);
    auto* progress = new QVBoxLayout(PanelDialog);
    ProgressIP = new QProgressBar(PanelDialog);
    ProgressIP->setObjectName(QStringLiteral("ProgressIP"));
    ProgressIP->setAccessibleName(QStringLiteral("Hosts scanned"));
    ProgressScan = new QProgressBar(PanelDialog);
    ProgressScan->setObjectName(QStringLiteral("ProgressScan"));
    ProgressScan->setAccessibleName(QStringLiteral("Ports scanned"));
    BtnStop = new QPushButton(QStringLiteral("S&top"), PanelDialog);
    BtnStop->setObjectName(QStringLiteral("BtnStop"));
    progress->addWidget(ProgressIP);
    progress->addWidget(ProgressScan);
    progress->addWidget(BtnStop, 0, Qt::AlignHCenter);
    connect(BtnStop, &QPushButton::clicked, this, &TFrmPortScan::BtnStopClick);
    PanelDialog->hide();
}

void TFrmPortScan::buildHistoryPanel()
{
    // One grid for the history and the result table.
    PanelHistory = new QFrame(this);
    PanelHistory->setObjectName(QStringLiteral("PanelHistory"));
    PanelHistory->setAutoFillBackground(true);
    auto* historyLayout = new QVBoxLayout(PanelHistory);
    historyLayout->setContentsMargins(4, 0, 4, 4);
    DBGHistory = new QTableView(PanelHistory);
    DBGHistory->setObjectName(QStringLiteral("DBGHistory"));
    DBGHistory->setAccessibleName(QStringLiteral("Scan history"));
    DBGHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGHistory->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGHistory->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    DBGHistory->horizontalHeader()->setStretchLastSection(true);
    // Titles at the left, where a wide column still shows its title.
    DBGHistory->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    DBGHistory->setContextMenuPolicy(Qt::CustomContextMenu);
    historyLayout->addWidget(DBGHistory);
    connect(DBGHistory, &QTableView::doubleClicked, this, &TFrmPortScan::DBGHistoryDblClick);
    PanelHistory->hide();

    PopupDBGHistory = new QMenu(this);
    PopupDBGHistory->setObjectName(QStringLiteral("PopupDBGHistory"));
    DeleteRow1 =
        addMenuAction(PopupDBGHistory, "DeleteRow1", QStringLiteral("Delete Row"), &TFrmPortScan::DeleteRow1Click);
    Hide1 = addMenuAction(PopupDBGHistory, "Hide1", QStringLiteral("Hide"), &TFrmPortScan::Hide1Click);
    Select1 = addMenuAction(PopupDBGHistory, "Select1", QStringLiteral("Select"), &TFrmPortScan::DBGHistoryDblClick);
    Browse2 = addMenuAction(PopupDBGHistory, "Browse2", QStringLiteral("Browse"), &TFrmPortScan::Browse2Click);
    RemoteDesktop1 = addMenuAction(PopupDBGHistory, "RemoteDesktop1", QStringLiteral("Remote Desktop"),
                                   &TFrmPortScan::RemoteDesktop1Click);
    FTP1 = addMenuAction(PopupDBGHistory, "FTP1", QStringLiteral("FTP"), &TFrmPortScan::FTP1Click);
    connect(PopupDBGHistory, &QMenu::aboutToShow, this, &TFrmPortScan::PopupDBGHistoryPopup);
    connect(DBGHistory, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const QModelIndex idx = DBGHistory->indexAt(pos);
        if (idx.isValid())
            DBGHistory->setCurrentIndex(idx);
        PopupDBGHistory->popup(DBGHistory->viewport()->mapToGlobal(pos));
    });
}

void TFrmPortScan::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TFrmPortScan::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    placePanels();
}

void TFrmPortScan::placePanels()
{
    const int w = std::min(width() - 40, int(380 * logicalDpiX() / 96.0));
    const int h = PanelDialog->sizeHint().height();
    PanelDialog->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
    // Below the host row, so the host field and the history button stay in view whatever the font.
    const int hostRowBottom = std::max(EdHost->geometry().bottom(), SBHistory->geometry().bottom());
    const int top =
        std::max(qRound(77 * logicalDpiY() / 96.0), PanelCrit->mapTo(this, QPoint(0, hostRowBottom)).y() + 3);
    const int panelHeight = std::min(qRound(450 * logicalDpiY() / 96.0), height() - top);
    PanelHistory->setGeometry(0, top, width(), panelHeight);
}

void TFrmPortScan::FormShow()
{
    MYAPPPATH = QDir(m_dataDir).absolutePath() + QLatin1Char('/');
    CurrAppINI = ScanSettingsFile(MYAPPPATH);
    CreateDatabase();
    PanelHistory->hide();
    const ScanSettings s = ReadIni(CurrAppINI);
    ShowOnlyOpenPorts = s.showOnlyOpenPorts;
    SaveHostHistory = s.saveHostHistory;
    ConnectTimeout = s.connectTimeout;
}

bool TFrmPortScan::CreateDatabase()
{
    QString error;
    if (m_history.CreateDatabase(&error))
        return true;
    dbError(error);
    return false;
}

void TFrmPortScan::dbError(const QString& error)
{
    m_history.close();
    m_seam.message(MsgKind::Error, error);
}

void TFrmPortScan::DisableEnableControls(bool IsToolBar, bool IsEdHost, bool IsRichResult, bool IsPanelCritEnable)
{
    for (QToolButton* b : {SBSettings, SBSaveResult, SBHelp, SBAbout})
        b->setEnabled(IsToolBar);
    EdHost->setEnabled(IsEdHost);
    PanelRichResult->setVisible(IsRichResult);
    PanelCrit->setEnabled(IsPanelCritEnable);
}

void TFrmPortScan::ProgressDialog(int ProgressMax, bool ISIPProgressBar, int ProgressIPMax)
{
    IsStopButton = false;
    // A scan runs with the log in view; the history or result grid goes away.
    if (PanelHistory->isVisible()) {
        PanelHistory->hide();
        if (m_gridShowsHistory)
            closeHistoryView();
    }
    placePanels();
    PanelDialog->show();
    PanelDialog->raise();
    DisableEnableControls(false, false, true, false);
    ProgressScan->setRange(0, std::max(0, ProgressMax));
    ProgressScan->setValue(0);
    ProgressIP->setVisible(ISIPProgressBar);
    ProgressIP->setRange(0, std::max(0, ProgressIPMax));
    ProgressIP->setValue(0);
    BtnStop->setFocus();
    setScanStatus(true);
}

void TFrmPortScan::appendLog(const QStringList& lines, const std::vector<bool>& red)
{
    if (lines.isEmpty())
        return;
    QTextCharFormat plain;
    QTextCharFormat openFormat;
    openFormat.setForeground(QColor(255, 0, 0));
    openFormat.setFontWeight(QFont::Bold);
    QTextDocument* doc = RichResult->document();
    const bool empty = doc->isEmpty() && doc->blockCount() == 1 && !m_logHasLine;
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    // Runs of plain lines go in as one text, so a long log grows in few steps.
    QString run;
    bool first = empty;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const bool isRed = size_t(i) < red.size() && red[size_t(i)];
        if (isRed) {
            if (!run.isEmpty()) {
                cursor.insertText(run, plain);
                run.clear();
            }
            if (!first)
                cursor.insertText(QStringLiteral("\n"), plain);
            cursor.insertText(lines[i], openFormat);
        } else {
            if (!first)
                run += QLatin1Char('\n');
            run += lines[i];
        }
        first = false;
    }
    if (!run.isEmpty())
        cursor.insertText(run, plain);
    cursor.endEditBlock();
    m_logHasLine = true;
    RichResult->verticalScrollBar()->setValue(RichResult->verticalScrollBar()->maximum());
}

QString TFrmPortScan::statusPanelText(int panel) const
{
    return m_statusPanels.value(panel) ? m_statusPanels[panel]->text() : QString();
}

void TFrmPortScan::setStatusPanel(int panel, const QString& text)
{
    m_statusPanels[panel]->setText(text);
}

void TFrmPortScan::prepareKnownPortsScan(const QString& host)
{
    EdHost->setText(host);
    CBKnow->setChecked(true);
}

void TFrmPortScan::CBKnownPortsChange()
{
    const QString text = CBKnownPorts->currentText();
    PortFrom->setValue(text.isEmpty() ? 1 : KnownPortsItemPort(text));
    PortTo->setValue(PortFrom->value());
}

void TFrmPortScan::CBKnowClick()
{
    if (CBKnow->isChecked())
        CBPortList->setChecked(false);
}

void TFrmPortScan::CBPortListClick()
{
    if (CBPortList->isChecked())
        CBKnow->setChecked(false);
}

void TFrmPortScan::BtnScanClick()
{
    if (m_scanning)
        return;
    ScanCriteria criteria;
    criteria.host = EdHost->text();
    criteria.portFrom = PortFrom->value();
    criteria.portTo = PortTo->value();
    criteria.portList = PortList->text();
    criteria.mode = CBPortList->isChecked() ? ScanMode::PortList
                    : CBKnow->isChecked()   ? ScanMode::KnownPorts
                                            : ScanMode::Range;
    ScanPlan plan;
    const CriteriaError error = PlanScan(criteria, plan);
    if (error != CriteriaError::None) {
        m_seam.message(MsgKind::Error, CriteriaErrorText(error));
        QWidget* focus =
            error == CriteriaError::Host || error == CriteriaError::HostRange       ? static_cast<QWidget*>(EdHost)
            : error == CriteriaError::PortFrom || error == CriteriaError::PortOrder ? static_cast<QWidget*>(PortFrom)
            : error == CriteriaError::PortTo                                        ? static_cast<QWidget*>(PortTo)
                                                                                    : static_cast<QWidget*>(PortList);
        focus->setFocus();
        return;
    }
    QElapsedTimer elapsed;
    elapsed.start();
    if (SaveHostHistory) {
        QString dbErrorText;
        if (!m_history.InsertHistory(HistoryRowOf(TrimmedCriteria(criteria)), &dbErrorText)) {
            dbError(dbErrorText);
            return;
        }
    }

    // The bars count what is done: full once every port, and every host, has been probed.
    const int portMax = int(plan.ports.size());
    ProgressDialog(portMax, false, 0);
    RichResult->clear();
    m_logHasLine = false;
    appendLog({plan.header, QString()});
    TableIPPORT->clear();
    if (plan.isRange)
        ProgressDialog(portMax, true, int(plan.hosts.size()));

    // The probes run on a worker thread; their events come back in scan order through the event queue.
    m_scanning = true;
    m_stop = false;
    const int generation = ++m_generation;
    const int timeout = ConnectTimeout;
    const auto shared = std::make_shared<const ScanPlan>(plan);
    QString scanError; // written by the worker, read once it has ended
    QThread* worker = QThread::create([this, shared, timeout, generation, &scanError] {
        PortScanner scanner(m_platform);
        scanner.run(*shared, timeout, m_stop, [&](const std::vector<ScanEvent>& events) {
            QMetaObject::invokeMethod(
                this, [this, shared, events, generation] { showEvents(*shared, events, generation); },
                Qt::QueuedConnection);
        });
        scanError = scanner.error();
    });
    QEventLoop loop;
    connect(worker, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    worker->start();
    loop.exec();
    worker->wait();
    delete worker;
    // Events posted just before the end are still queued behind the quit.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    m_scanning = false;

    if (!scanError.isEmpty() && !IsStopButton) {
        // A probe could not start: the ports from there on are unknown, so the scan ends with the reason.
        endScanDisplay();
        m_seam.message(MsgKind::Error, scanError);
    } else if (IsStopButton) {
        // Stop has written "Scan Aborted" and restored the window.
        writeLine(QString());
        if (!plan.isRange)
            writeLine(ScanTimeLine(elapsed.elapsed()));
    } else {
        writeLine(QStringLiteral("Scan completed"));
        writeLine(ScanTimeLine(elapsed.elapsed()));
        endScanDisplay();
    }
    if (m_closeAfterScan) {
        m_closeAfterScan = false;
        QDialog::reject();
    }
}

void TFrmPortScan::showEvents(const ScanPlan& plan, const std::vector<ScanEvent>& events, int generation)
{
    if (generation != m_generation || IsStopButton)
        return;
    QStringList lines;
    std::vector<bool> red;
    lines.reserve(qsizetype(events.size()));
    red.reserve(events.size());
    QString line;
    const ScanEvent* lastProbe = nullptr;
    for (const ScanEvent& e : events) {
        if (ScanEventLine(plan, e, ShowOnlyOpenPorts, line)) {
            lines << line;
            red.push_back(e.kind == ScanEvent::Open);
        }
        if (e.kind == ScanEvent::Open)
            TableIPPORT->append({plan.hosts[e.hostIndex], e.port, KnownPortDescription(e.port)});
        if (e.kind == ScanEvent::Open || e.kind == ScanEvent::Closed)
            lastProbe = &e;
        if (e.kind == ScanEvent::HostStart) {
            lastProbe = nullptr;
            ProgressScan->setValue(0);
        }
        if (e.kind == ScanEvent::HostEnd && plan.isRange)
            ProgressIP->setValue(e.hostIndex + 1);
    }
    appendLog(lines, red);
    if (lastProbe) {
        ProgressScan->setValue(lastProbe->portIndex + 1);
        setStatusPanel(1, plan.hosts[lastProbe->hostIndex]);
        setStatusPanel(3, QString::number(lastProbe->port));
    }
}

void TFrmPortScan::BtnStopClick()
{
    if (!m_scanning || IsStopButton)
        return;
    IsStopButton = true;
    m_stop = true;
    writeLine(QStringLiteral("Scan Aborted"));
    endScanDisplay();
}

void TFrmPortScan::endScanDisplay()
{
    PanelDialog->hide();
    DisableEnableControls(true, true, true, true);
    setScanStatus(false);
}

void TFrmPortScan::setScanStatus(bool scanning)
{
    m_statusPanels[0]->setText(scanning ? QStringLiteral("Scanning host:") : QString());
    m_statusPanels[2]->setText(scanning ? QStringLiteral("port:") : QString());
    if (!scanning) {
        m_statusPanels[1]->clear();
        m_statusPanels[3]->clear();
    }
}

void TFrmPortScan::reject()
{
    // Closing waits for the scan to end, which Stop makes immediate.
    if (m_scanning) {
        m_closeAfterScan = true;
        BtnStopClick();
        return;
    }
    QDialog::reject();
}

// --- history panel and result table

void TFrmPortScan::closeHistoryView()
{
    SelPortscanhistory->setRows({});
    m_history.close();
}

bool TFrmPortScan::reopenHistoryView()
{
    std::vector<HistoryRow> rows;
    QString error;
    if (!m_history.readRows(rows, &error)) {
        dbError(error);
        return false;
    }
    SelPortscanhistory->setRows(std::move(rows));
    return true;
}

void TFrmPortScan::showPanel(bool historyView)
{
    m_gridShowsHistory = historyView;
    if (historyView)
        DBGHistory->setModel(SelPortscanhistory);
    else
        DBGHistory->setModel(TableIPPORT);
    const QFontMetrics fm(DBGHistory->font());
    QHeaderView* header = DBGHistory->horizontalHeader();
    const int columns = DBGHistory->model()->columnCount();
    for (int c = 0; c < columns; ++c) {
        const int chars = historyView ? HistoryViewModel::displayWidth(c) : TableIPPORTModel::displayWidth(c);
        // Never narrower than the column's title. The last column (the port list of up to 300 characters, or
        // the description) starts at its title's width and takes the room left, so no title lies out of view.
        const int width = chars > 0 && c < columns - 1 ? fm.averageCharWidth() * chars + 8 : 0;
        DBGHistory->setColumnWidth(c, std::max(width, header->sectionSizeHint(c)));
    }
}

void TFrmPortScan::SBHistoryClick()
{
    if (m_scanning)
        return; // nothing but Stop changes a running scan
    showPanel(true);
    QString error;
    if (!m_history.ConnectDB(&error)) {
        dbError(error);
        return;
    }
    DisableEnableControls(false, false, false, true);
    if (PanelHistory->isVisible()) {
        DisableEnableControls(true, true, true, true);
        closeHistoryView();
    }
    layout()->activate(); // the host row's place with the log hidden
    placePanels();
    PanelHistory->setVisible(!PanelHistory->isVisible());
    PanelHistory->raise();
    if (!PanelHistory->isVisible())
        return;
    if (!reopenHistoryView()) {
        Hide1Click();
        return;
    }
    if (SelPortscanhistory->rowCount() == 0)
        closeHistoryView();
    else
        DBGHistory->selectRow(0);
}

void TFrmPortScan::Browse1Click()
{
    if (m_scanning)
        return;
    if (TableIPPORT->rowCount() == 0)
        return;
    showPanel(false);
    DisableEnableControls(false, false, false, true);
    layout()->activate(); // the host row's place with the log hidden
    placePanels();
    PanelHistory->setVisible(!PanelHistory->isVisible());
    PanelHistory->raise();
    if (PanelHistory->isVisible())
        DBGHistory->selectRow(0);
    else
        DisableEnableControls(true, true, true, true);
}

void TFrmPortScan::Hide1Click()
{
    if (m_scanning)
        return;
    DisableEnableControls(true, true, true, true);
    PanelHistory->hide();
    if (m_gridShowsHistory)
        closeHistoryView();
}

void TFrmPortScan::DBGHistoryDblClick()
{
    if (m_scanning)
        return;
    if (!m_gridShowsHistory)
        return;
    DisableEnableControls(true, true, true, true);
    PanelHistory->hide();
    const QModelIndex current = DBGHistory->currentIndex();
    if (current.isValid() && current.row() < SelPortscanhistory->rowCount()) {
        const HistoryRow r = SelPortscanhistory->row(current.row());
        EdHost->setText(r.host);
        PortFrom->setValue(r.fromPort);
        PortTo->setValue(r.toPort);
        CBKnow->setChecked(r.knowPort == 1);
        CBPortList->setChecked(r.isPortList == 1);
        PortList->setText(r.portList);
    }
    closeHistoryView();
}

void TFrmPortScan::DeleteRow1Click()
{
    if (m_scanning)
        return;
    if (!m_gridShowsHistory)
        return;
    const QModelIndex current = DBGHistory->currentIndex();
    if (!current.isValid() || current.row() >= SelPortscanhistory->rowCount())
        return;
    if (m_seam.message(MsgKind::Information, QStringLiteral("Are you sure?"), MsgButtons::YesNo, MsgAnswer::No) !=
        MsgAnswer::Yes)
        return;
    QString error;
    if (!m_history.deleteRow(SelPortscanhistory->row(current.row()), &error)) {
        dbError(error);
        return;
    }
    const int row = current.row();
    if (!reopenHistoryView())
        return;
    if (SelPortscanhistory->rowCount() == 0) {
        DisableEnableControls(true, true, true, true);
        PanelHistory->hide();
        closeHistoryView();
    } else {
        DBGHistory->selectRow(std::min(row, SelPortscanhistory->rowCount() - 1));
    }
}

void TFrmPortScan::PopupDBGHistoryPopup()
{
    for (QAction* a : {DeleteRow1, Select1})
        a->setVisible(m_gridShowsHistory);
    for (QAction* a : {Browse2, RemoteDesktop1, FTP1})
        a->setVisible(!m_gridShowsHistory);
    Hide1->setVisible(true);
}

void TFrmPortScan::PopupRichResultPopup()
{
    Browse1->setVisible(TableIPPORT->rowCount() > 0);
    // While a scan runs its controls stay as the scan set them: nothing here may give them back.
    for (QAction* a : {SaveScanResult1, Clearscanresult1, Browse1})
        a->setEnabled(!m_scanning);
}

void TFrmPortScan::Clearscanresult1Click()
{
    if (m_scanning)
        return;
    RichResult->clear();
    m_logHasLine = false;
}

// --- launch actions on the result table

bool TFrmPortScan::currentResult(QString& host, int& port) const
{
    if (m_gridShowsHistory || DBGHistory->model() != TableIPPORT)
        return false;
    const QModelIndex current = DBGHistory->currentIndex();
    if (!current.isValid() || current.row() >= TableIPPORT->rowCount())
        return false;
    host = TableIPPORT->row(current.row()).host;
    port = TableIPPORT->row(current.row()).port;
    return true;
}

void TFrmPortScan::Browse2Click()
{
    QString host;
    int port = 0;
    if (currentResult(host, port))
        m_seam.openUrl(QUrl(QStringLiteral("http://%1:%2").arg(host).arg(port)));
}

void TFrmPortScan::FTP1Click()
{
    QString host;
    int port = 0;
    if (currentResult(host, port))
        m_seam.openUrl(QUrl(QStringLiteral("ftp://%1:%2").arg(host).arg(port)));
}

void TFrmPortScan::RemoteDesktop1Click()
{
    QString host;
    int port = 0;
    if (!currentResult(host, port))
        return;
    // The FreeRDP client takes the same "/v:host:port" argument as the usual remote-desktop clients.
    if (!m_seam.startProgram(QStringLiteral("xfreerdp"), {QStringLiteral("/v:%1:%2").arg(host).arg(port)}))
        m_seam.message(MsgKind::Error, QStringLiteral("Remote Desktop needs the FreeRDP client xfreerdp, which is not "
                                                      "installed or cannot be started.\nInstall the Debian package "
                                                      "freerdp2-x11."));
}

// --- toolbar

void TFrmPortScan::SBSaveResultClick()
{
    if (m_scanning)
        return;
    if (trimControls(EdHost->text()).isEmpty()) {
        m_seam.message(MsgKind::Warning, QStringLiteral("Host is empty!"));
        return;
    }
    const QString text = RichResult->toPlainText();
    if (trimControls(text).isEmpty()) {
        m_seam.message(MsgKind::Warning, QStringLiteral("No scan result to save!"));
        return;
    }
    // A slash would make the proposed name a path into another folder.
    const QString proposed =
        MYAPPPATH + ProposedFileName(EdHost->text(), QLatin1Char('_') +
                                                         QString::number(FileDateStamp(QDateTime::currentDateTime())) +
                                                         QStringLiteral("_.scanlog"));
    const QString path = m_seam.saveFileName(QStringLiteral("Save scan result"), proposed,
                                             QStringLiteral("scanlog (*.scanlog)"), QStringLiteral("scanlog"));
    if (path.isEmpty())
        return;
    QString error;
    if (!SafeWriteFile(path, (text + QLatin1Char('\n')).toUtf8(), &error)) {
        m_seam.message(MsgKind::Error, error);
        return;
    }
    m_seam.message(MsgKind::Information, QStringLiteral("Result saved to file: \n") + path);
}

TFrmSettings* TFrmPortScan::newSettingsDialog()
{
    auto apply = [this](const ScanSettings& choice) {
        // The file first: when it cannot be written, nothing changes.
        QString error;
        if (!WriteIni(CurrAppINI, choice.showOnlyOpenPorts, choice.saveHostHistory, choice.connectTimeout, &error))
            return error;
        ShowOnlyOpenPorts = choice.showOnlyOpenPorts;
        SaveHostHistory = choice.saveHostHistory;
        ConnectTimeout = choice.connectTimeout;
        return QString();
    };
    auto clearHistory = [this] {
        QString error;
        m_history.clear(&error);
        return error;
    };
    return new TFrmSettings(this, m_seam, ScanSettings{ShowOnlyOpenPorts, SaveHostHistory, ConnectTimeout},
                            std::move(apply), std::move(clearHistory));
}

void TFrmPortScan::SBSettingsClick()
{
    newSettingsDialog()->exec();
}

void TFrmPortScan::SBHelpClick()
{
    TFrmHelp help(this);
    help.exec();
}

void TFrmPortScan::SBAboutClick()
{
    m_seam.message(MsgKind::Information,
                   QStringLiteral("Linkwatch %1\nPort Scan: finds the open TCP ports of a host or an address range.")
                       .arg(QCoreApplication::applicationVersion()));
}
