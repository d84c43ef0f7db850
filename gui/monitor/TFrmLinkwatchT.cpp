#include "TFrmLinkwatchT.h"

#include "Accessibility.h"
#include "CommonFunctions.h"
#include "ConnPlatform.h"
#include "ConnSnapshot.h"
#include "GridTools.h"
#include "LiveView.h"
#include "Icons.h"
#include "LocalAddressPlatform.h"
#include "MonitorTexts.h"
#include "MonitorGrid.h"
#include "MonitorTableModel.h"
#include "ProcessPlatform.h"
#include "HelperNote.h"
#include "StatusPanels.h"
#include "WrapRowLayout.h"
#include "TProbePing.h"
#include "TProbeTraceRoute.h"
#include "DnsProbe.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QBoxLayout>
#include <QSettings>
#include <QItemSelectionModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <utility>


#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>

namespace {

// Columns the monitor table is made from; "Host Name" is never made into a field.
const std::vector<MonitorField>& MonitorColumns()
{
    static const std::vector<MonitorField> columns = {
        {QStringLiteral("Proto"), 60},
        {QStringLiteral("Local IP and Port"), 250},
        {QStringLiteral("Remote IP and Port"), 250},
        {QStringLiteral("Host Name"), 250},
        {QStringLiteral("State"), 100},
        {QStringLiteral("Process Id and Name"), 200},
        {QStringLiteral("Created"), 160},
    };
    return columns;
}

// Rows with a remote endpoint stay silver when selected, as the grid draws them; the focus frame
// still shows which cell is current.
class RemoteRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const auto* model = qobject_cast<const MonitorTableModel*>(index.model());
        if (const QColor c = model ? model->rowColor(index.row()) : QColor(); c.isValid()) {
            option->palette.setColor(QPalette::Highlight, c);
            option->palette.setColor(QPalette::HighlightedText, Qt::black);
        }
    }
};

QLabel* boldLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPointSize(10);
    f.setBold(true);
    label->setFont(f);
    return label;
}

} // namespace

TFrmLinkwatchT::TFrmLinkwatchT(UiSeam& seam, const Platforms& platforms, Clock& clock, QWidget* parent)
    : QMainWindow(parent), m_seam(seam), m_platforms(platforms), m_clock(clock)
{
    setObjectName(QStringLiteral("TFrmLinkwatchT"));
    setWindowTitle(QStringLiteral("Linkwatch"));
    InstallKeyboardContextMenus();
    // FormCreate
    RemoteHost.clear();
    RemoteHostCallBack.clear();
    m_liveView = std::make_unique<LiveView>(m_platforms.destroyListener);
    m_refresh = std::make_unique<RefreshController>(
        m_platforms.conns, m_platforms.processes, *m_liveView, m_clock, [this] { return refreshChoices(); },
        [this](Refresh& refresh) { showRefresh(refresh); }, this);
    buildUi();
    initHostNameLookup();
    initDiagnostics();
    initLiveView();
    initTraffic();
}

TFrmLinkwatchT::~TFrmLinkwatchT()
{
    keepTrafficDockHeight();
    m_refresh.reset(); // waits for a background refresh: it uses this window's platforms and live view
    if (m_command.joinable())
        m_command.join(); // a kill or cut uses the platforms; its outcome is no longer told
    if (dns1)
        dns1->OnResponse = nullptr; // the engine may outlive the window
    liveViewTimerStopped();
}

QAction* TFrmLinkwatchT::makeAction(const char* objectName, const QString& text, const char* icon)
{
    auto* action = new QAction(LinkwatchIcon(QString::fromLatin1(icon)), text, this);
    action->setObjectName(QString::fromLatin1(objectName));
    action->setToolTip(text);
    return action;
}

void TFrmLinkwatchT::buildUi()
{
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("central"));
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(buildToolbar(central));
    outer->addWidget(buildLocalAddressBar(central));
    outer->addWidget(buildFindBar(central));
    outer->addWidget(buildGrid(central), 1);
    buildRowMenu();
    buildStatusBar(central, *outer);
    setCentralWidget(central);

    // Client area 967 x 624 at 96 dpi, centred on the desktop.
    const qreal scale = logicalDpiX() / 96.0;
    resize(int(967 * scale), int(624 * scale));
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = rect();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

// The top bar: the selectors on the left, the icon buttons of the commands on the right.
QWidget* TFrmLinkwatchT::buildToolbar(QWidget* parent)
{
    auto* panel2 = new QWidget(parent);
    panel2->setObjectName(QStringLiteral("Panel2"));
    panel2->setMinimumHeight(43);
    // Each selector with its label, and the buttons, share a row while it is wide enough; a narrow window
    // moves what does not fit onto rows of their own rather than cutting anything off.
    auto* top = new WrapRowLayout(panel2);
    top->setContentsMargins(6, 1, 6, 1);
    QFont selectorFont = font();
    selectorFont.setPointSize(10);
    selectorFont.setBold(true);
    // A label and its control, kept together on one row; the controls are made inside it, in the Tab order.
    auto selector = [&](const char* name) {
        auto* pair = new QWidget(panel2);
        pair->setObjectName(QString::fromLatin1(name));
        pair->setMinimumHeight(41);
        auto* row = new QHBoxLayout(pair);
        row->setContentsMargins(0, 0, 10, 0);
        top->addWidget(pair);
        return pair;
    };
    auto addPair = [](QWidget* pair, QLabel* label, QWidget* control) {
        pair->layout()->addWidget(label);
        pair->layout()->addWidget(control);
    };

    QWidget* typePair = selector("TypeSelector");
    auto* typeLabel = boldLabel(QStringLiteral("Type:"), typePair);
    IpConnType = new QComboBox(typePair);
    IpConnType->setObjectName(QStringLiteral("IpConnType"));
    NameAfterLabel(IpConnType, typeLabel); // before its items: adding them makes its accessible interface
    IpConnType->addItems({QStringLiteral("TCP and UDP"), QStringLiteral("TCP Only"), QStringLiteral("UDP Only")});
    IpConnType->setCurrentIndex(0);
    IpConnType->setFont(selectorFont);
    IpConnType->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    addPair(typePair, typeLabel, IpConnType);

    QWidget* familyPair = selector("FamilySelector");
    auto* familyLabel = boldLabel(QStringLiteral("Family:"), familyPair);
    IpFamily = new QComboBox(familyPair);
    IpFamily->setObjectName(QStringLiteral("IpFamily"));
    IpFamily->setFont(selectorFont);
    IpFamily->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    NameAfterLabel(IpFamily, familyLabel);
    addPair(familyPair, familyLabel, IpFamily);

    QWidget* intervalPair = selector("IntervalSelector");
    auto* secsLabel = boldLabel(QStringLiteral("Update Interval (secs):"), intervalPair);
    IpConnsSecs = new QSpinBox(intervalPair);
    IpConnsSecs->setObjectName(QStringLiteral("IpConnsSecs"));
    IpConnsSecs->setRange(kMinIntervalSecs, kMaxIntervalSecs);
    IpConnsSecs->setValue(10);
    IpConnsSecs->setFont(selectorFont);
    IpConnsSecs->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    secsLabel->setBuddy(IpConnsSecs);
    IpConnsSecs->setAccessibleName(QStringLiteral("Update Interval (secs):"));
    addPair(intervalPair, secsLabel, IpConnsSecs);

    auto* buttons = new QWidget(panel2);
    buttons->setObjectName(QStringLiteral("Buttons"));
    auto* btn = new QHBoxLayout(buttons);
    btn->setContentsMargins(0, 0, 0, 0);
    btn->setSpacing(0);
    top->addWidget(buttons);

    SBOnce = makeAction("SBOnce", QStringLiteral("Once"), "once");
    SBStart = makeAction("SBStart", QStringLiteral("Start"), "start");
    SBStop = makeAction("SBStop", QStringLiteral("Stop"), "stop");
    SBStop->setEnabled(false);
    SBExcel = makeAction("SBExcel", QStringLiteral("Export to Excel"), "excel");
    SBExportJSON = makeAction("SBExportJSON", QStringLiteral("Export to JSON"), "json");
    SBHtml = makeAction("SBHtml", QStringLiteral("Export to HTML"), "html");
    SBAbout = makeAction("SBAbout", QStringLiteral("About application"), "about");
    SBExit = makeAction("SBExit", QStringLiteral("Exit"), "exit");
    // The buttons stay out of the Tab chain; the keyboard reaches their commands through these.
    const std::pair<QAction*, QKeySequence> shortcuts[] = {
        {SBOnce, QKeySequence(Qt::Key_F5)},
        {SBExit, QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {SBExportJSON, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_J)},
        {SBHtml, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H)},
        {SBExcel, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_X)},
    };
    for (const auto& [action, keys] : shortcuts) {
        action->setShortcut(keys);
        action->setToolTip(action->text() + QStringLiteral(" (") + keys.toString(QKeySequence::NativeText) +
                           QLatin1Char(')'));
    }
    for (QAction* a : {SBOnce, SBStart, SBStop, SBExcel, SBExportJSON, SBHtml, SBAbout, SBExit}) {
        auto* button = new QToolButton(buttons);
        button->setObjectName(a->objectName() + QStringLiteral("Button"));
        button->setDefaultAction(a);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setAutoRaise(true);
        button->setFixedSize(40, 41);
        button->setIconSize(QSize(32, 32));
        // Pressing a button takes no focus, so an interval typed just before "Start" is read as typed.
        button->setFocusPolicy(Qt::NoFocus);
        btn->addWidget(button);
    }
    connect(SBOnce, &QAction::triggered, this, &TFrmLinkwatchT::doIpConnUpdateClick);
    connect(SBStart, &QAction::triggered, this, &TFrmLinkwatchT::doIpConnStartClick);
    connect(SBStop, &QAction::triggered, this, &TFrmLinkwatchT::doIpConnStopClick);
    connect(SBExcel, &QAction::triggered, this, &TFrmLinkwatchT::BExcelClick);
    connect(SBExportJSON, &QAction::triggered, this, &TFrmLinkwatchT::SBExportJSONClick);
    connect(SBHtml, &QAction::triggered, this, &TFrmLinkwatchT::SBHtmlClick);
    connect(SBAbout, &QAction::triggered, this, &TFrmLinkwatchT::SBAboutClick);
    connect(SBExit, &QAction::triggered, this, &TFrmLinkwatchT::SBExitClick);
    return panel2;
}

// The hidden bar with the machine's own addresses.
QWidget* TFrmLinkwatchT::buildLocalAddressBar(QWidget* parent)
{
    auto* panel1 = new QWidget(parent);
    panel1->setObjectName(QStringLiteral("Panel1"));
    auto* hidden = new QHBoxLayout(panel1);
    LocalIPv4 = new QComboBox(panel1);
    LocalIPv4->setObjectName(QStringLiteral("LocalIPv4"));
    LocalIPv6 = new QComboBox(panel1);
    LocalIPv6->setObjectName(QStringLiteral("LocalIPv6"));
    auto* v4Label = new QLabel(QStringLiteral("Local IPv4:"), panel1);
    auto* v6Label = new QLabel(QStringLiteral("Local IPv6:"), panel1);
    NameAfterLabel(LocalIPv4, v4Label);
    NameAfterLabel(LocalIPv6, v6Label);
    hidden->addWidget(v4Label);
    hidden->addWidget(LocalIPv4);
    hidden->addWidget(v6Label);
    hidden->addWidget(LocalIPv6);
    panel1->setVisible(false);
    return panel1;
}

QWidget* TFrmLinkwatchT::buildFindBar(QWidget* parent)
{
    auto* panel3 = new QWidget(parent);
    panel3->setObjectName(QStringLiteral("Panel3"));
    panel3->setMinimumHeight(35);
    auto* find = new QHBoxLayout(panel3);
    find->setContentsMargins(6, 1, 6, 1);
    auto* findLabel = new QLabel(QStringLiteral("Find:"), panel3);
    EdFind = new QLineEdit(panel3);
    EdFind->setObjectName(QStringLiteral("EdFind"));
    EdFind->setAccessibleName(QStringLiteral("Find:"));
    findLabel->setBuddy(EdFind);
    SBFind = makeAction("SBFind", QStringLiteral("Find"), "find");
    auto* findButton = new QToolButton(panel3);
    findButton->setObjectName(QStringLiteral("SBFindButton"));
    findButton->setDefaultAction(SBFind);
    findButton->setAutoRaise(true);
    findButton->setFixedSize(40, 33);
    findButton->setIconSize(QSize(24, 24));
    find->addWidget(findLabel);
    find->addWidget(EdFind, 1);
    find->addWidget(findButton);
    connect(SBFind, &QAction::triggered, this, &TFrmLinkwatchT::SBFindClick);
    // Return searches and leaves the focus in the field, so the next Return finds the next match.
    connect(EdFind, &QLineEdit::returnPressed, this,
            [this] { MarkFindResult(EdFind, FindInGrid(EdFind->text(), DBGFDMemIpConnsList)); });
    connect(EdFind, &QLineEdit::textChanged, this, [this] { MarkFindResult(EdFind, true); });
    auto* findShortcut = new QShortcut(QKeySequence::Find, this);
    connect(findShortcut, &QShortcut::activated, this, [this] {
        EdFind->setFocus(Qt::ShortcutFocusReason);
        EdFind->selectAll();
    });
    return panel3;
}

MonitorGrid* TFrmLinkwatchT::buildGrid(QWidget* parent)
{
    FDMemIpConnsList = new MonitorTableModel(this);
    FDMemIpConnsList->setObjectName(QStringLiteral("FDMemIpConnsList"));
    DBGFDMemIpConnsList = new MonitorGrid(parent);
    DBGFDMemIpConnsList->setObjectName(QStringLiteral("DBGFDMemIpConnsList"));
    DBGFDMemIpConnsList->setAccessibleName(QStringLiteral("Connections"));
    DBGFDMemIpConnsList->setModel(FDMemIpConnsList);
    updateEmptyHint();
    DBGFDMemIpConnsList->setItemDelegate(new RemoteRowDelegate(DBGFDMemIpConnsList));
    DBGFDMemIpConnsList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGFDMemIpConnsList->setSelectionBehavior(QAbstractItemView::SelectItems);
    DBGFDMemIpConnsList->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGFDMemIpConnsList->setWordWrap(false);
    DBGFDMemIpConnsList->setTabKeyNavigation(false); // Tab leaves the grid; the arrow keys walk its cells
    DBGFDMemIpConnsList->setTextElideMode(Qt::ElideRight);
    QFont gridFont = DBGFDMemIpConnsList->font();
    gridFont.setPointSize(10);
    DBGFDMemIpConnsList->setFont(gridFont);
    // Fixed row heights keep 50,000 rows cheap to lay out.
    DBGFDMemIpConnsList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    DBGFDMemIpConnsList->verticalHeader()->setDefaultSectionSize(QFontMetrics(gridFont).height() + 6);
    DBGFDMemIpConnsList->verticalHeader()->hide();
    DBGFDMemIpConnsList->horizontalHeader()->setSectionsClickable(true);
    DBGFDMemIpConnsList->horizontalHeader()->setHighlightSections(false);
    DBGFDMemIpConnsList->horizontalHeader()->setStretchLastSection(false);
    DBGFDMemIpConnsList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGFDMemIpConnsList->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &TFrmLinkwatchT::DBGFDMemIpConnsListTitleClick);
    return DBGFDMemIpConnsList;
}

void TFrmLinkwatchT::buildRowMenu()
{
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    m_whois = makeAction("Whois", QStringLiteral("Whois"), "whois");
    m_getHostName = makeAction("GetHostName", QStringLiteral("Get Host Name"), "host");
    m_ping = makeAction("Ping", QStringLiteral("Ping"), "ping");
    m_traceroute = makeAction("Traceroute", QStringLiteral("Traceroute"), "traceroute");
    m_portScan = makeAction("PortScan", QStringLiteral("Port scan"), "portscann");
    m_geolocation = makeAction("Geolocation", QStringLiteral("Geolocation IP Address"), "geoiplocation");
    m_killProcess = makeAction("KillProcess", QStringLiteral("Kill Process"), "kill");
    m_killProcessTree = makeAction("KillProcessTree", QStringLiteral("Kill Process Tree"), "killprocesstree");
    m_openProcessLocation =
        makeAction("OpenProcessLocation", QStringLiteral("Open Process Location"), "openprocesslocation");
    m_copyProcessPath = makeAction("CopyProcessPath", QStringLiteral("Copy Process Path"), "copy");
    m_disconnectRemoteIP =
        makeAction("DisconnectRemoteIP", QStringLiteral("Dicsonnect Remote IP Connection"), "ipcloseconnection");
    m_disconnectProcess =
        makeAction("DisconnectProcess", QStringLiteral("Disconnect Process Connections"), "processcloseconnection");
    PopupMenu1->addActions({m_whois, m_getHostName, m_ping, m_traceroute, m_portScan, m_geolocation, m_killProcess,
                            m_killProcessTree, m_openProcessLocation, m_copyProcessPath, m_disconnectRemoteIP,
                            m_disconnectProcess});
    // The diagnostics are enabled with their engines.
    for (QAction* a : {m_ping, m_traceroute, m_geolocation})
        a->setEnabled(false);
    connect(m_portScan, &QAction::triggered, this, &TFrmLinkwatchT::PortScanClick);
    connect(m_whois, &QAction::triggered, this, &TFrmLinkwatchT::WhoisClick);
    connect(m_getHostName, &QAction::triggered, this, &TFrmLinkwatchT::GetHostNameClick);
    connect(m_killProcess, &QAction::triggered, this, &TFrmLinkwatchT::KillProcessClick);
    connect(m_killProcessTree, &QAction::triggered, this, &TFrmLinkwatchT::KillProcessTreeClick);
    connect(m_openProcessLocation, &QAction::triggered, this, &TFrmLinkwatchT::OpenProcessLocationClick);
    connect(m_copyProcessPath, &QAction::triggered, this, &TFrmLinkwatchT::CopyProcessPathClick);
    connect(m_disconnectRemoteIP, &QAction::triggered, this, &TFrmLinkwatchT::DisconnectRemoteIPClick);
    connect(m_disconnectProcess, &QAction::triggered, this, &TFrmLinkwatchT::DisconnectProcessClick);
    connect(DBGFDMemIpConnsList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const QModelIndex idx = DBGFDMemIpConnsList->indexAt(pos);
        if (idx.isValid())
            DBGFDMemIpConnsList->setCurrentIndex(idx);
        updateRowMenu();
        PopupMenu1->popup(DBGFDMemIpConnsList->viewport()->mapToGlobal(pos));
    });
}

// The status bar with its own menu, and beside it the note for owners beyond this user's own.
void TFrmLinkwatchT::buildStatusBar(QWidget* parent, QVBoxLayout& outer)
{
    StatusBar1 = new StatusPanels(parent);
    StatusBar1->setContextMenuPolicy(Qt::CustomContextMenu);
    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    m_dnsRecordQuery = makeAction("DnsRecordQuery", QStringLiteral("DNS Record Query"), "dnsrecordquery");
    m_dnsRecordQuery->setEnabled(false);
    PopupMenu2->addAction(m_dnsRecordQuery);
    connect(StatusBar1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu2->popup(StatusBar1->mapToGlobal(pos)); });
    // The note shows while the helper does not serve.
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(0);
    statusRow->addWidget(StatusBar1, 1);
    if (m_platforms.helper) {
        auto* note = new HelperNote(*m_platforms.helper, seam(), parent);
        statusRow->addWidget(note);
        addAction(note->showEveryOwnerAction());
        connect(note, &HelperNote::helperReady, this, &TFrmLinkwatchT::doIpConnUpdateClick);
    }
    outer.addLayout(statusRow);
}

void TFrmLinkwatchT::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        FormShow();
        sizeTrafficDock();
    }
}

void TFrmLinkwatchT::closeEvent(QCloseEvent* event)
{
    keepTrafficDockHeight();
    QMainWindow::closeEvent(event);
}

void TFrmLinkwatchT::FormShow()
{
    SetLocalIPs();
    IpFamily->clear();
    IpFamily->addItems({QStringLiteral("Any"), QStringLiteral("Prefer IPv4"), QStringLiteral("Prefer IPv6"),
                        QStringLiteral("Only IPv4"), QStringLiteral("Only IPv6")});
    IpFamily->setCurrentIndex(0);
    QFont titleFont = DBGFDMemIpConnsList->horizontalHeader()->font();
    titleFont.setPointSize(10);
    titleFont.setBold(true);
    DBGFDMemIpConnsList->horizontalHeader()->setFont(titleFont);
    std::vector<MonitorField> fields;
    for (const MonitorField& f : MonitorColumns())
        if (f.name != QLatin1String("Host Name"))
            fields.push_back(f);
    FDMemIpConnsList->defineFields(fields);
    for (int c = 0; c < kTrafficColumnCount; ++c)
        DBGFDMemIpConnsList->setColumnHidden(FDMemIpConnsList->trafficColumnIndex(TrafficColumn(c)),
                                             !TrafficColumnActions[size_t(c)]->isChecked());
    AutoSizeColumns(DBGFDMemIpConnsList);
    FOriginalTitles.clear();
    for (int i = 0; i < FDMemIpConnsList->fieldCount(); ++i)
        FOriginalTitles << FDMemIpConnsList->columnTitle(i);
}

int TFrmLinkwatchT::GetIpFamilyAF() const
{
    switch (IpFamily->currentIndex()) {
    case 1:
    case 3:
        return AfIPv4;
    case 2:
    case 4:
        return AfIPv6;
    default:
        return AfAny;
    }
}

void TFrmLinkwatchT::SetLocalIPs()
{
    LocalIPv4->clear();
    LocalIPv6->clear();
    if (!m_platforms.localAddresses)
        return;
    // From the interfaces, not from a name server: a machine without a reachable one has them too.
    std::vector<TSockAddr> addresses;
    if (const int rc = m_platforms.localAddresses->interfaceAddresses(addresses); rc != 0) {
        m_seam.message(MsgKind::Error, QStringLiteral("Cannot read the addresses of the network interfaces: ") +
                                           QString::fromLocal8Bit(std::strerror(rc)));
        return;
    }
    for (const TSockAddr& address : addresses) {
        if (address.family == AfIPv4) {
            LocalIPv4->addItem(QText(AddrToText(address)));
        } else if (address.family == AfIPv6) {
            QString text = QText(AddrToText(address));
            if (address.scopeId != 0)
                text += QLatin1Char('%') + QString::number(address.scopeId);
            LocalIPv6->addItem(text);
        }
    }
    if (LocalIPv4->count() > 0)
        LocalIPv4->setCurrentIndex(0);
    int pick = -1;
    for (int i = 0; i < LocalIPv6->count(); ++i)
        if (LocalIPv6->itemText(i).startsWith(QLatin1Char('2'))) {
            pick = i;
            break;
        }
    LocalIPv6->setCurrentIndex(pick);
}

// ---- refresh cycle

void TFrmLinkwatchT::setBackgroundRefresh(bool on)
{
    m_refresh->setBackground(on);
}

bool TFrmLinkwatchT::refreshRunning() const
{
    return m_refresh->running();
}

int TFrmLinkwatchT::takeIntervalSecs()
{
    // A typed number outside the range is taken as its nearest bound, and a text without one as the last
    // value the box held: the box then shows what the timer uses, so Start never ends in silence.
    const QString typed = IpConnsSecs->cleanText().trimmed();
    const bool number = !typed.isEmpty() && typed.front().isDigit();
    const qint64 secs = std::clamp<qint64>(number ? LeadingNumber(typed) : IpConnsSecs->value(), kMinIntervalSecs,
                                           kMaxIntervalSecs);
    IpConnsSecs->setValue(int(secs)); // also rewrites a text that read otherwise
    return int(secs);
}

void TFrmLinkwatchT::doIpConnStartClick()
{
    takeIntervalSecs();
    m_refresh->start();
    SBStart->setEnabled(false);
    SBStop->setEnabled(true);
    liveViewTimerStarted();
}

void TFrmLinkwatchT::doIpConnStopClick()
{
    m_refresh->stop();
    SBStart->setEnabled(true);
    SBStop->setEnabled(false);
    liveViewTimerStopped();
}

void TFrmLinkwatchT::CommonTimerTimer()
{
    m_refresh->tick();
}

RefreshChoices TFrmLinkwatchT::refreshChoices() const
{
    RefreshChoices choices;
    choices.type = IpConnType->currentIndex();
    choices.family = GetIpFamilyAF();
    choices.fields = FDMemIpConnsList->fieldCount();
    choices.highlight = HighlightChanges->isChecked();
    choices.trafficTotals = ShowTraffic && ShowTraffic->isChecked();
    choices.font = DBGFDMemIpConnsList->font();
    choices.intervalSecs = std::clamp<qint64>(LeadingNumber(IpConnsSecs->cleanText().trimmed()), kMinIntervalSecs,
                                              kMaxIntervalSecs);
    return choices;
}

void TFrmLinkwatchT::showRefresh(Refresh& refresh)
{
    IpConnRows.swap(refresh.rows);
    if (refresh.rc != 0) {
        m_seam.message(MsgKind::Error, SysErrorText(refresh.rc));
        emit refreshEnded();
        return;
    }
    if (IpConnRows->empty()) {
        emit refreshEnded();
        return;
    }
    const RefreshChoices& choices = refresh.choices;
    FDMemIpConnsList->clear(m_refresh->background() ? &refresh.previousCells : nullptr);
    FDMemIpConnsList->setSortOrder(QString());
    for (int i = 0; i < FOriginalTitles.size() && i < FDMemIpConnsList->fieldCount(); ++i)
        FDMemIpConnsList->setColumnTitle(i, FOriginalTitles.at(i));
    for (int i = FDMemIpConnsList->fieldCount(); i < FDMemIpConnsList->columnCount(); ++i)
        FDMemIpConnsList->setColumnTitle(i, FDMemIpConnsList->displayLabel(i));
    if (!choices.highlight) {
        FDMemIpConnsList->setRows(std::move(refresh.cells), {}, std::move(refresh.trafficRows));
        setStatusPanelText(2, LiveView::endpointCount(qsizetype(IpConnRows->size())));
    } else if (refresh.compared) {
        FDMemIpConnsList->setRows(std::move(refresh.live.cells), std::move(refresh.live.changes),
                                  std::move(refresh.live.traffic));
        setStatusPanelText(2, m_liveView->countText(refresh.live));
    } else {
        setStatusPanelText(2, m_liveView->showChanges(*FDMemIpConnsList, IpConnRows, choices.family, choices.type,
                                                      refresh.traffic));
    }
    if (refresh.traffic && choices.trafficTotals)
        showTraffic(std::move(refresh.processTraffic), refresh.machineTraffic, refresh.trafficMs);
    FSnapshotStart = refresh.taken;
    m_programSelects = true;
    DBGFDMemIpConnsList->setCurrentIndex(FDMemIpConnsList->index(0, 0));
    m_programSelects = false;
    updateEmptyHint();
    if (refresh.widths.order.empty())
        AutoSizeColumns(DBGFDMemIpConnsList);
    else
        AutoSizeColumns(DBGFDMemIpConnsList, refresh.widths);
    emit refreshEnded();
}

void TFrmLinkwatchT::doIpConnUpdateClick()
{
    m_refresh->refreshNow();
}

// ---- grid presentation

void TFrmLinkwatchT::DBGFDMemIpConnsListTitleClick(int column)
{
    if (column < 0 || column >= FDMemIpConnsList->columnCount())
        return;
    for (int i = 0; i < FOriginalTitles.size(); ++i)
        FDMemIpConnsList->setColumnTitle(i, FOriginalTitles.at(i));
    for (int i = FDMemIpConnsList->fieldCount(); i < FDMemIpConnsList->columnCount(); ++i)
        FDMemIpConnsList->setColumnTitle(i, FDMemIpConnsList->displayLabel(i));
    const QString field = FDMemIpConnsList->isTrafficColumn(column) ? FDMemIpConnsList->displayLabel(column)
                                                                      : FDMemIpConnsList->fieldName(column);
    const QModelIndex current = DBGFDMemIpConnsList->currentIndex();
    if (FDMemIpConnsList->sortOrder() == field + QStringLiteral(":A")) {
        FDMemIpConnsList->setSortOrder(field + QStringLiteral(":D"));
        FDMemIpConnsList->setColumnTitle(column, FDMemIpConnsList->displayLabel(column) + QStringLiteral(" ↓"));
    } else {
        FDMemIpConnsList->setSortOrder(field + QStringLiteral(":A"));
        FDMemIpConnsList->setColumnTitle(column, FDMemIpConnsList->displayLabel(column) + QStringLiteral(" ↑"));
    }
    if (current.isValid())
        DBGFDMemIpConnsList->scrollTo(DBGFDMemIpConnsList->currentIndex());
}

void TFrmLinkwatchT::SBFindClick()
{
    MarkFindResult(EdFind, FindInGrid(EdFind->text(), DBGFDMemIpConnsList));
    DBGFDMemIpConnsList->setFocus(Qt::OtherFocusReason);
}

QString TFrmLinkwatchT::selectedField(int field) const
{
    if (FDMemIpConnsList->recordCount() == 0 || field < 0 || field >= FDMemIpConnsList->fieldCount())
        return {};
    const int row = std::max(DBGFDMemIpConnsList->currentIndex().row(), 0);
    return FDMemIpConnsList->text(row, field);
}

QString TFrmLinkwatchT::statusPanelText(int panel) const
{
    return StatusBar1->panelText(panel);
}

void TFrmLinkwatchT::setStatusPanelText(int panel, const QString& text)
{
    StatusBar1->setPanelText(panel, text);
}

void TFrmLinkwatchT::SBAboutClick()
{
    m_seam.message(MsgKind::Information,
                   QStringLiteral("Linkwatch %1\nEvery TCP and UDP endpoint of this machine, with its owner.")
                       .arg(QCoreApplication::applicationVersion()));
}

void TFrmLinkwatchT::SBExitClick()
{
    close();
}

// --- live view: change highlights, closed rows, short connections, the row filter

namespace {
const QString kHighlightKey = QStringLiteral("HighlightChanges");
} // namespace

void TFrmLinkwatchT::initLiveView()
{
    // Filter field beside Find.
    if (auto* bar = findChild<QWidget*>(QStringLiteral("Panel3")); bar && qobject_cast<QBoxLayout*>(bar->layout())) {
        EdFilter = LiveView::addFilterField(*static_cast<QBoxLayout*>(bar->layout()), bar);
        connect(EdFilter, &QLineEdit::textChanged, this, &TFrmLinkwatchT::EdFilterChange);
        // Made after the grid, the field still comes before it in the Tab order, as on screen.
        QWidget* previous = EdFind;
        for (QWidget* next : {static_cast<QWidget*>(findChild<QToolButton*>(QStringLiteral("SBFindButton"))),
                              static_cast<QWidget*>(EdFilter), static_cast<QWidget*>(DBGFDMemIpConnsList),
                              static_cast<QWidget*>(StatusBar1)}) {
            if (next) {
                setTabOrder(previous, next);
                previous = next;
            }
        }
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

void TFrmLinkwatchT::liveViewTimerStarted()
{
    if (HighlightChanges->isChecked())
        m_liveView->timerStarted();
}

void TFrmLinkwatchT::liveViewTimerStopped()
{
    m_liveView->timerStopped();
}

void TFrmLinkwatchT::HighlightChangesClick(bool checked)
{
    QSettings().setValue(kHighlightKey, checked);
    // Either way the next refresh starts afresh: nothing is compared across a time without tracking. A
    // refresh comparing on its thread now resets the comparison once it is back.
    m_refresh->resetLiveView();
    if (checked) {
        if (m_refresh->active())
            liveViewTimerStarted();
        return;
    }
    liveViewTimerStopped();
    const int row = DBGFDMemIpConnsList->currentIndex().row();
    FDMemIpConnsList->dropChanges();
    m_programSelects = true;
    if (FDMemIpConnsList->recordCount() > 0)
        DBGFDMemIpConnsList->setCurrentIndex(
            FDMemIpConnsList->index(std::clamp(row, 0, FDMemIpConnsList->recordCount() - 1), 0));
    m_programSelects = false;
    if (!statusPanelText(2).isEmpty())
        setStatusPanelText(2, LiveView::endpointCount(FDMemIpConnsList->storedRowCount()));
}

void TFrmLinkwatchT::EdFilterChange(const QString& text)
{
    // The selected row stays selected while it is shown.
    const QModelIndex current = DBGFDMemIpConnsList->currentIndex();
    const int stored = current.isValid() ? FDMemIpConnsList->storedRow(current.row()) : -1;
    FDMemIpConnsList->setRowFilter(text);
    updateEmptyHint();
    if (FDMemIpConnsList->recordCount() == 0)
        return;
    const int row = stored >= 0 ? FDMemIpConnsList->shownRow(stored) : -1;
    const QModelIndex next = FDMemIpConnsList->index(std::max(row, 0), std::max(current.column(), 0));
    m_programSelects = true;
    DBGFDMemIpConnsList->setCurrentIndex(next);
    m_programSelects = false;
    if (row >= 0)
        DBGFDMemIpConnsList->scrollTo(next);
}

void TFrmLinkwatchT::updateEmptyHint()
{
    // Until the first refresh the empty table says how to fill it; later only a filter can empty it.
    DBGFDMemIpConnsList->setEmptyHint(
        FDMemIpConnsList->storedRowCount() > 0
            ? QStringLiteral("No endpoint matches the filter.")
            : QStringLiteral("No endpoints listed yet.\nPress Once (F5) to list them now, or Start to list them "
                             "again at each update interval."));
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
    for (QAction* a : {m_openProcessLocation, m_copyProcessPath})
        a->setEnabled(open);
    // One kill or cut at a time.
    for (QAction* a : {m_killProcess, m_killProcessTree, m_disconnectRemoteIP, m_disconnectProcess})
        a->setEnabled(open && !m_commandRunning);
}

bool TFrmLinkwatchT::refuseOnClosedRow(const SelectedRow& row)
{
    if (!row.closed)
        return false;
    m_seam.message(MsgKind::Information,
                   QStringLiteral("This connection is closed: its process and connection commands are not available."));
    return true;
}
