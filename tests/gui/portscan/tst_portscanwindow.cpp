// The port-scan window with a temporary data folder: validation boxes, scans of loopback listeners, Stop,
// the history panel, the settings dialog, saving the log and the launch actions of the result table.
#include "KnownPorts.h"
#include "LoopbackSockets.h"
#include "MonitorTableModel.h"
#include "PortScanModels.h"
#include "ScanSettings.h"
#include "TFrmHelp.h"
#include "TFrmLinkwatchT.h"
#include "TFrmPortScan.h"
#include "TFrmSettings.h"
#include "fakes/FakePlatforms.h"
#include "fakes/FakeScanPlatform.h"
#include "fakes/FakeSeam.h"
#include "gui/WindowFixture.h" // the main window's parts by name

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {

struct Listener
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    uint16_t port = 0;
    Listener()
    {
        if (BindLoopback(fd, AF_INET) && ::listen(fd, 16) == 0)
            port = BoundPort(fd);
    }
    ~Listener() { ::close(fd); }
};

uint16_t freePort()
{
    Listener l;
    return l.port; // closed again when l goes
}

// Connects that never finish (a listening socket never becomes writable), so every probe waits out its
// time-out; the scan is slow enough to be stopped in the middle.
class SlowScanPlatform : public FakeScanPlatform
{
public:
    int started = 0;
    int startConnect(uint32_t, uint16_t, ProbeState& state, int&) override
    {
        ++started;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        BindLoopback(fd, AF_INET);
        ::listen(fd, 1);
        state = ProbeState::Pending;
        return fd;
    }
};

// One port answers at once, every other one waits out its time-out.
class SlowAfterOpenPlatform : public SlowScanPlatform
{
public:
    uint16_t openPort = 0;
    int startConnect(uint32_t address, uint16_t port, ProbeState& state, int& error) override
    {
        if (port == openPort)
            return FakeScanPlatform::startConnect(address, port, state, error);
        return SlowScanPlatform::startConnect(address, port, state, error);
    }
};

// A part of a window, found by its object name as a user's tools find it.
template <class T> T* child(const QObject& window, const char* name)
{
    T* found = window.findChild<T*>(QLatin1String(name));
    if (!found)
        qFatal("no %s named %s", T::staticMetaObject.className(), name);
    return found;
}

// The parts of the port-scan window the tests work with.
struct Parts
{
    const QObject& w;
    QToolButton* SBSettings = child<QToolButton>(w, "SBSettings");
    QToolButton* SBHelp = child<QToolButton>(w, "SBHelp");
    QToolButton* SBAbout = child<QToolButton>(w, "SBAbout");
    QWidget* PanelCrit = child<QWidget>(w, "PanelCrit");
    QLineEdit* EdHost = child<QLineEdit>(w, "EdHost");
    QToolButton* SBHistory = child<QToolButton>(w, "SBHistory");
    QComboBox* CBKnownPorts = child<QComboBox>(w, "CBKnownPorts");
    QSpinBox* PortFrom = child<QSpinBox>(w, "PortFrom");
    QSpinBox* PortTo = child<QSpinBox>(w, "PortTo");
    QLineEdit* PortList = child<QLineEdit>(w, "PortList");
    QCheckBox* CBPortList = child<QCheckBox>(w, "CBPortList");
    QCheckBox* CBKnow = child<QCheckBox>(w, "CBKnow");
    QWidget* PanelRichResult = child<QWidget>(w, "PanelRichResult");
    QPlainTextEdit* RichResult = child<QPlainTextEdit>(w, "RichResult");
    QAction* SaveScanResult1 = child<QAction>(w, "SaveScanResult1");
    QAction* Clearscanresult1 = child<QAction>(w, "Clearscanresult1");
    QAction* Browse1 = child<QAction>(w, "Browse1");
    QFrame* PanelDialog = child<QFrame>(w, "PanelDialog");
    QProgressBar* ProgressIP = child<QProgressBar>(w, "ProgressIP");
    QProgressBar* ProgressScan = child<QProgressBar>(w, "ProgressScan");
    QPushButton* BtnStop = child<QPushButton>(w, "BtnStop");
    QFrame* PanelHistory = child<QFrame>(w, "PanelHistory");
    QTableView* DBGHistory = child<QTableView>(w, "DBGHistory");
    QAction* DeleteRow1 = child<QAction>(w, "DeleteRow1");
    QAction* Hide1 = child<QAction>(w, "Hide1");
    QAction* Select1 = child<QAction>(w, "Select1");
    QAction* Browse2 = child<QAction>(w, "Browse2");
    QAction* RemoteDesktop1 = child<QAction>(w, "RemoteDesktop1");
    QAction* FTP1 = child<QAction>(w, "FTP1");
    TableIPPORTModel* TableIPPORT = child<TableIPPORTModel>(w, "TableIPPORT");
    HistoryViewModel* SelPortscanhistory = child<HistoryViewModel>(w, "SelPortscanhistory");
};

QStringList logLines(const TFrmPortScan& w)
{
    return Parts{w}.RichResult->toPlainText().split(QLatin1Char('\n'));
}

} // namespace

class TestPortScanWindow : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir* home = nullptr;
    FakeSeam* seam = nullptr;
    FakeScanPlatform* platform = nullptr;
    TFrmPortScan* w = nullptr;
    std::unique_ptr<Parts> ui;

    std::vector<HistoryRow> historyRows()
    {
        std::vector<HistoryRow> rows;
        QString error;
        w->history().readRows(rows, &error);
        w->history().close();
        return rows;
    }
    void scanList(const QString& host, const QString& list)
    {
        ui->EdHost->setText(host);
        ui->CBPortList->setChecked(true);
        ui->PortList->setText(list);
        w->ConnectTimeout = 5000; // ample for a loopback connect on a busy machine; refusals come at once
        w->BtnScanClick();
    }

private slots:
    void init()
    {
        home = new QTemporaryDir;
        qputenv("LINKWATCH_HOME", home->path().toUtf8());
        seam = new FakeSeam;
        platform = new FakeScanPlatform;
        w = new TFrmPortScan(*seam, *platform, home->path());
        w->show();
        ui.reset(new Parts{*w});
    }
    void cleanup()
    {
        ui.reset();
        delete w;
        delete platform;
        delete seam;
        delete home;
    }

    void startUpCreatesDatabaseAndReadsSettings()
    {
        QVERIFY(QFile::exists(home->filePath(QStringLiteral("portscan.db3"))));
        QCOMPARE(w->MYAPPPATH, QDir(home->path()).absolutePath() + QLatin1Char('/'));
        QCOMPARE(w->ConnectTimeout, 100);
        QVERIFY(w->SaveHostHistory);
        QVERIFY(!w->ShowOnlyOpenPorts);
        QCOMPARE(ui->EdHost->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(ui->CBKnownPorts->currentText(), QString());
        QVERIFY(ui->PanelHistory->isHidden());
        QVERIFY(ui->PanelDialog->isHidden());
    }

    void invalidCriteriaAreRefused_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("list"); // null: range mode
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        const QString host = QStringLiteral("Enter valid Host!");
        const QString list = QStringLiteral("Wrong port list, port list is from 1 to 65536");
        const QString range = CriteriaErrorText(CriteriaError::HostRange);
        QTest::newRow("leading hyphen") << "-host" << QString() << 1 << 1 << host << "EdHost";
        QTest::newRow("ipv6") << "::1" << QString() << 1 << 1 << host << "EdHost";
        QTest::newRow("blanks only") << "  " << QString() << 1 << 1 << host << "EdHost";
        QTest::newRow("range past 255") << "127.0.0.2-300" << QString() << 1 << 1 << range << "EdHost";
        QTest::newRow("range backwards") << " 127.0.0.9-3 " << QString() << 1 << 1 << range << "EdHost";
        QTest::newRow("ports backwards") << "127.0.0.1" << QString() << 100 << 50
                                         << QStringLiteral("From Port is above To Port!") << "PortFrom";
        QTest::newRow("double comma") << "127.0.0.1"
                                      << "22,,80" << 1 << 1 << list << "PortList";
        QTest::newRow("zero") << "127.0.0.1"
                              << "0" << 1 << 1 << list << "PortList";
        QTest::newRow("empty list") << "127.0.0.1"
                                    << " " << 1 << 1 << list << "PortList";
    }
    void invalidCriteriaAreRefused()
    {
        QFETCH(QString, host);
        QFETCH(QString, list);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        ui->RichResult->setPlainText(QStringLiteral("kept"));
        ui->EdHost->setText(host);
        ui->CBPortList->setChecked(!list.isNull());
        ui->PortList->setText(list);
        ui->PortFrom->setValue(from);
        ui->PortTo->setValue(to);
        w->activateWindow();
        w->BtnScanClick();
        QCOMPARE(seam->messages.size(), 1);
        QCOMPARE(seam->messages[0].first, MsgKind::Error);
        QCOMPARE(seam->messages[0].second, message);
        QCOMPARE(w->focusWidget()->objectName(), focus);
        QCOMPARE(ui->RichResult->toPlainText(), QStringLiteral("kept"));
        QVERIFY(historyRows().empty());
    }

    void scanWritesLogResultTableAndHistory()
    {
        Listener open;
        const uint16_t closed = freePort();
        // Blanks around the host and the ports are no part of them.
        const QString list = QStringLiteral(" %1, %2 ,65536 ").arg(open.port).arg(closed);
        scanList(QStringLiteral(" 127.0.0.1\t"), list);
        QVERIFY(seam->messages.isEmpty());
        const QStringList lines = logLines(*w);
        QCOMPARE(lines.size(), 9);
        QCOMPARE(lines.mid(0, 8),
                 (QStringList{QStringLiteral("Scan port list: ") + list.trimmed(), QString(),
                              QStringLiteral("Scan 127.0.0.1"), QStringLiteral("Port %1 is openned.").arg(open.port),
                              QStringLiteral("Port %1%2 is closed.").arg(closed).arg(KnownPortDescription(closed)),
                              QStringLiteral("Port 65536 is closed."), QString(), QStringLiteral("Scan completed")}));
        QVERIFY(lines[8].startsWith(QStringLiteral("Scan time: 00:00:")));
        // Only the open-port line is red and bold.
        const QTextBlock openBlock = ui->RichResult->document()->findBlockByNumber(3);
        const QTextCharFormat f = openBlock.begin().fragment().charFormat();
        QCOMPARE(f.foreground().color(), QColor(255, 0, 0));
        QCOMPARE(f.fontWeight(), int(QFont::Bold));
        const QTextBlock closedBlock = ui->RichResult->document()->findBlockByNumber(4);
        QVERIFY(closedBlock.begin().fragment().charFormat().fontWeight() != int(QFont::Bold));

        QCOMPARE(ui->TableIPPORT->rowCount(), 1);
        QCOMPARE(ui->TableIPPORT->row(0).port, int(open.port));
        // The bar counts the ports probed; at rest the status bar tells of no scan.
        QCOMPARE(ui->ProgressScan->maximum(), 3);
        QCOMPARE(ui->ProgressScan->value(), 3);
        for (int panel = 0; panel < 4; ++panel)
            QCOMPARE(w->statusPanelText(panel), QString());
        QVERIFY(ui->PanelDialog->isHidden());
        QVERIFY(ui->PanelCrit->isEnabled() && ui->EdHost->isEnabled() && ui->SBSettings->isEnabled());
        const auto rows = historyRows();
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].host, QStringLiteral("127.0.0.1"));
        QCOMPARE(rows[0].portList, list.trimmed());
        QCOMPARE(rows[0].isPortList, 1);

        // Identical criteria keep one row; a second scan clears the log and the table first.
        ::close(open.fd);
        open.fd = -1;
        scanList(QStringLiteral("127.0.0.1"), list);
        QCOMPARE(historyRows().size(), size_t(1));
        QCOMPARE(ui->TableIPPORT->rowCount(), 0);
        QCOMPARE(logLines(*w).count(QStringLiteral("Scan 127.0.0.1")), 1);
        w->PopupRichResultPopup();
        QVERIFY(!ui->Browse1->isVisible());
    }

    void resultTableOrderAndLaunchActions()
    {
        Listener a, b;
        platform->names.insert(QStringLiteral("Beta"), QStringLiteral("127.0.0.1"));
        platform->names.insert(QStringLiteral("alpha"), QStringLiteral("127.0.0.1"));
        const QString list = QStringLiteral("%1,%2").arg(std::max(a.port, b.port)).arg(std::min(a.port, b.port));
        scanList(QStringLiteral("Beta"), list);
        QCOMPARE(ui->TableIPPORT->rowCount(), 2);
        QCOMPARE(ui->TableIPPORT->row(0).port, int(std::min(a.port, b.port))); // by port within a host

        w->Clearscanresult1Click();
        w->PopupRichResultPopup();
        QVERIFY(ui->Browse1->isVisible()); // the table outlives the cleared log
        w->SBSaveResultClick();
        QCOMPARE(seam->messageTexts().last(), QStringLiteral("No scan result to save!"));

        w->Browse1Click();
        QVERIFY(ui->PanelHistory->isVisible());
        QVERIFY(!w->gridShowsHistory());
        QVERIFY(!ui->PanelRichResult->isVisible() && !ui->SBSettings->isEnabled() && !ui->EdHost->isEnabled());
        w->PopupDBGHistoryPopup();
        QVERIFY(ui->Browse2->isVisible() && ui->RemoteDesktop1->isVisible() && ui->FTP1->isVisible());
        QVERIFY(!ui->DeleteRow1->isVisible() && !ui->Select1->isVisible() && ui->Hide1->isVisible());
        ui->DBGHistory->setCurrentIndex(ui->TableIPPORT->index(1, 0));
        const int port = ui->TableIPPORT->row(1).port;
        w->Browse2Click();
        w->FTP1Click();
        QCOMPARE(seam->openedUrls, (QList<QUrl>{QUrl(QStringLiteral("http://Beta:%1").arg(port)),
                                                QUrl(QStringLiteral("ftp://Beta:%1").arg(port))}));
        w->RemoteDesktop1Click();
        QCOMPARE(seam->startedPrograms.size(), 1);
        QCOMPARE(seam->startedPrograms[0].first, QStringLiteral("xfreerdp"));
        QCOMPARE(seam->startedPrograms[0].second, QStringList{QStringLiteral("/v:Beta:%1").arg(port)});
        seam->startProgramResult = false;
        const int before = seam->messages.size();
        w->RemoteDesktop1Click();
        QCOMPARE(seam->messages.size(), before + 1);
        QCOMPARE(seam->messages.last().first, MsgKind::Error);
        QVERIFY(seam->messages.last().second.contains(QStringLiteral("freerdp2-x11")));

        w->DBGHistoryDblClick(); // does nothing on the result table
        QVERIFY(ui->PanelHistory->isVisible());
        w->Hide1Click();
        QVERIFY(ui->PanelHistory->isHidden() && ui->PanelRichResult->isVisible() && ui->EdHost->isEnabled());
    }

    void probeThatCannotStartEndsTheScanWithAnError()
    {
        platform->startErrno = EMFILE;
        scanList(QStringLiteral("127.0.0.1"), QStringLiteral("22,80"));
        QCOMPARE(seam->messages.size(), 1);
        QCOMPARE(seam->messages[0].first, MsgKind::Error);
        QCOMPARE(seam->messages[0].second, QStringLiteral("Too many open files"));
        // No port is written closed, nor the scan completed; the window is usable again.
        const QString log = ui->RichResult->toPlainText();
        QVERIFY2(!log.contains(QStringLiteral("closed")) && !log.contains(QStringLiteral("Scan completed")),
                 qPrintable(log));
        QVERIFY(ui->PanelDialog->isHidden() && ui->PanelCrit->isEnabled() && ui->EdHost->isEnabled() &&
                ui->SBSettings->isEnabled() && !w->isScanning());
    }

    void stopEndsTheScanAtOnce()
    {
        SlowScanPlatform slow;
        slow.maxSocketsValue = 20;
        TFrmPortScan window(*seam, slow, home->path());
        window.show();
        const Parts in{window};
        window.ConnectTimeout = 200;
        in.PortFrom->setValue(1);
        in.PortTo->setValue(2000); // 20 s if it ran to the end
        // Stop once the scan has shown its first lines.
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, &window, [&] {
            if (!logLines(window).contains(QStringLiteral("Scan 127.0.0.1")))
                return;
            poll.stop();
            QVERIFY(window.isScanning());
            QVERIFY(in.PanelDialog->isVisible() && !in.PanelCrit->isEnabled() && !in.SBAbout->isEnabled());
            QCOMPARE(in.ProgressScan->maximum(), 2000);
            QCOMPARE(window.statusPanelText(0), QStringLiteral("Scanning host:"));
            QTest::mouseClick(in.BtnStop, Qt::LeftButton);
        });
        poll.start();
        QElapsedTimer elapsed;
        elapsed.start();
        window.BtnScanClick();
        QVERIFY(elapsed.elapsed() < 10000);
        QVERIFY(slow.started < 2000);
        const QStringList lines = logLines(window);
        const qsizetype aborted = lines.indexOf(QStringLiteral("Scan Aborted"));
        QVERIFY(aborted > 2);
        QCOMPARE(lines.size(), aborted + 3);
        QCOMPARE(lines[aborted + 1], QString());
        QVERIFY(lines[aborted + 2].startsWith(QStringLiteral("Scan time: ")));
        QVERIFY(!lines.contains(QStringLiteral("Scan completed")));
        QVERIFY(in.PanelDialog->isHidden() && in.PanelCrit->isEnabled() && in.SBAbout->isEnabled());
        QCOMPARE(window.statusPanelText(0), QString());
    }

    // The log's menu and the panel's commands leave a running scan's window as the scan set it.
    void runningScanKeepsItsControls()
    {
        Listener open;
        SlowAfterOpenPlatform slow;
        slow.openPort = open.port;
        slow.maxSocketsValue = 20;
        TFrmPortScan window(*seam, slow, home->path());
        window.show();
        const Parts in{window};
        window.ConnectTimeout = 200;
        in.PortFrom->setValue(open.port);
        in.PortTo->setValue(open.port + 400); // 4 s if it ran to the end
        bool tried = false;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, &window, [&] {
            if (in.TableIPPORT->rowCount() == 0)
                return;
            poll.stop();
            QVERIFY(window.isScanning());
            window.PopupRichResultPopup();
            QVERIFY(in.Browse1->isVisible());
            for (QAction* a : {in.Browse1, in.Clearscanresult1, in.SaveScanResult1})
                QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
            window.Browse1Click();
            window.Hide1Click();
            window.SBHistoryClick();
            QVERIFY(in.PanelHistory->isHidden() && in.PanelRichResult->isVisible());
            QVERIFY(!in.PanelCrit->isEnabled() && !in.EdHost->isEnabled() && !in.SBAbout->isEnabled());
            tried = true;
            QTest::mouseClick(in.BtnStop, Qt::LeftButton);
        });
        poll.start();
        window.BtnScanClick();
        QVERIFY(tried);
        window.PopupRichResultPopup();
        QVERIFY(in.Browse1->isEnabled() && in.Clearscanresult1->isEnabled());
        QVERIFY(in.PanelCrit->isEnabled() && in.EdHost->isEnabled());
    }

    // The panel drops below the host row and shows every column title whole without scrolling sideways, also
    // with a port list of the longest kind.
    void historyPanelLeavesTheHostRowInView()
    {
        QString error;
        const QString longList = QStringLiteral("22,").repeated(99) + QStringLiteral("22");
        QVERIFY2(w->history().InsertHistory({QStringLiteral("10.0.0.2"), 5, 9, 0, 1, longList}, &error),
                 qPrintable(error));
        w->SBHistoryClick();
        QVERIFY(ui->PanelHistory->isVisible());
        for (QWidget* above : {static_cast<QWidget*>(ui->EdHost), static_cast<QWidget*>(ui->SBHistory)})
            QVERIFY2(ui->PanelHistory->y() >= above->mapTo(w, QPoint(0, above->height())).y(),
                     qPrintable(above->objectName()));
        QHeaderView* header = ui->DBGHistory->horizontalHeader();
        QCOMPARE(header->offset(), 0);
        for (int c = 0; c < ui->DBGHistory->model()->columnCount(); ++c) {
            const QString title = ui->DBGHistory->model()->headerData(c, Qt::Horizontal).toString();
            QVERIFY2(ui->DBGHistory->columnWidth(c) >= header->sectionSizeHint(c), qPrintable(title));
            const int end = header->sectionViewportPosition(c) + header->sectionSize(c);
            QVERIFY2(
                end <= header->viewport()->width(),
                qPrintable(QStringLiteral("%1 ends at %2 of %3").arg(title).arg(end).arg(header->viewport()->width())));
        }
        w->SBHistoryClick();
    }

    void historyPanelPicksAndDeletes()
    {
        // Empty history: the panel drops with an empty grid; a second press restores the window.
        w->SBHistoryClick();
        QVERIFY(ui->PanelHistory->isVisible() && w->gridShowsHistory());
        QCOMPARE(ui->SelPortscanhistory->rowCount(), 0);
        QVERIFY(!ui->PanelRichResult->isVisible() && ui->PanelCrit->isEnabled() && !ui->EdHost->isEnabled());
        w->SBHistoryClick();
        QVERIFY(ui->PanelHistory->isHidden() && ui->PanelRichResult->isVisible() && ui->EdHost->isEnabled());

        QString error;
        QVERIFY2(w->history().InsertHistory({QStringLiteral("9.9.9.9"), 1, 1, 1, 0, QString()}, &error),
                 qPrintable(error));
        QVERIFY(w->history().InsertHistory({QStringLiteral("10.0.0.2"), 5, 9, 0, 1, QStringLiteral("22")}, &error));
        w->SBHistoryClick();
        QCOMPARE(ui->SelPortscanhistory->rowCount(), 2);
        QCOMPARE(ui->SelPortscanhistory->data(ui->SelPortscanhistory->index(0, 0), Qt::DisplayRole).toString(),
                 QStringLiteral("10.0.0.2"));
        QCOMPARE(ui->SelPortscanhistory->data(ui->SelPortscanhistory->index(1, 3), Qt::DisplayRole).toString(),
                 QStringLiteral("Yes"));
        QCOMPARE(ui->SelPortscanhistory->data(ui->SelPortscanhistory->index(1, 4), Qt::DisplayRole).toString(),
                 QStringLiteral("No"));
        w->PopupDBGHistoryPopup();
        QVERIFY(ui->DeleteRow1->isVisible() && ui->Select1->isVisible() && !ui->Browse2->isVisible());

        // Picking the known-ports row.
        ui->CBPortList->setChecked(true);
        ui->DBGHistory->setCurrentIndex(ui->SelPortscanhistory->index(1, 0));
        w->DBGHistoryDblClick();
        QVERIFY(ui->PanelHistory->isHidden() && ui->EdHost->isEnabled());
        QCOMPARE(ui->EdHost->text(), QStringLiteral("9.9.9.9"));
        QVERIFY(ui->CBKnow->isChecked() && !ui->CBPortList->isChecked());

        // Deleting: No keeps the row; Yes on the last one gives the normal window back.
        w->SBHistoryClick();
        ui->DBGHistory->setCurrentIndex(ui->SelPortscanhistory->index(0, 0));
        seam->nextAnswers = {MsgAnswer::No, MsgAnswer::Yes, MsgAnswer::Yes};
        w->DeleteRow1Click();
        QCOMPARE(ui->SelPortscanhistory->rowCount(), 2);
        w->DeleteRow1Click();
        QCOMPARE(ui->SelPortscanhistory->rowCount(), 1);
        QVERIFY(ui->PanelHistory->isVisible());
        w->DeleteRow1Click();
        QVERIFY(ui->PanelHistory->isHidden() && ui->PanelRichResult->isVisible() && ui->SBHelp->isEnabled());
        QVERIFY(historyRows().empty());
        QCOMPARE(seam->messages[0], std::make_pair(MsgKind::Information, QStringLiteral("Are you sure?")));
    }

    void settingsDialog()
    {
        w->SaveHostHistory = true;
        std::unique_ptr<TFrmSettings> owned(w->newSettingsDialog());
        TFrmSettings& dialog = *owned;
        dialog.show();
        auto* timeout = child<QLineEdit>(dialog, "EDConnectTimeout");
        auto* saveHistory = child<QCheckBox>(dialog, "CBSaveHostHistory");
        QCOMPARE(timeout->text(), QStringLiteral("100"));
        QVERIFY(saveHistory->isChecked());
        QCOMPARE(child<QLabel>(dialog, "LblTimeoutUnit")->text(), QStringLiteral("ms"));
        for (const QString& bad : {QStringLiteral("0"), QStringLiteral("120001"), QString()}) {
            timeout->setText(bad);
            dialog.BtnOKClick();
            QCOMPARE(seam->messageTexts().last(), QStringLiteral("Port scanning timeout is from 1 to 120000!"));
            QVERIFY(dialog.isVisible());
        }
        QVERIFY(!QFile::exists(w->CurrAppINI));
        timeout->setText(QStringLiteral("120000"));
        saveHistory->setChecked(false);
        child<QCheckBox>(dialog, "CBShowOnlyOpenPorts")->setChecked(true);
        dialog.BtnOKClick();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(w->ConnectTimeout, 120000);
        QVERIFY(!w->SaveHostHistory && w->ShowOnlyOpenPorts);
        const ScanSettings stored = ReadIni(w->CurrAppINI);
        QCOMPARE(stored.connectTimeout, 120000);
        QVERIFY(!stored.saveHostHistory && stored.showOnlyOpenPorts);

        // With history off a scan records nothing; only open ports are logged.
        scanList(QStringLiteral("127.0.0.1"), QString::number(freePort()));
        QVERIFY(historyRows().empty());
        QCOMPARE(logLines(*w).mid(2, 2), (QStringList{QStringLiteral("Scan 127.0.0.1"), QString()}));

        // Clearing the history asks first and acts at once.
        QString error;
        QVERIFY(w->history().InsertHistory({QStringLiteral("h"), 1, 1, 0, 0, QString()}, &error));
        seam->nextAnswers = {MsgAnswer::No};
        dialog.sbClearHostHistoryClick();
        QCOMPARE(historyRows().size(), size_t(1));
        seam->nextAnswers = {MsgAnswer::Yes};
        dialog.sbClearHostHistoryClick();
        QVERIFY(historyRows().empty());
    }

    void saveLog()
    {
        ui->EdHost->setText(QStringLiteral(" \t"));
        w->SBSaveResultClick();
        QCOMPARE(seam->messages.last(), std::make_pair(MsgKind::Warning, QStringLiteral("Host is empty!")));
        ui->EdHost->setText(QStringLiteral("127.0.0.1-3"));
        w->SBSaveResultClick();
        QCOMPARE(seam->messages.last(), std::make_pair(MsgKind::Warning, QStringLiteral("No scan result to save!")));

        scanList(QStringLiteral("127.0.0.1-3"), QString::number(freePort()));
        QCOMPARE(logLines(*w).count(QStringLiteral("Scan 127.0.0.3")), 1);
        QCOMPARE(ui->ProgressIP->maximum(), 3); // one step a host
        QCOMPARE(ui->ProgressIP->value(), 3);
        const QString target = home->filePath(QStringLiteral("out.scanlog"));
        seam->nextFileNames = {target};
        w->SBSaveResultClick();
        const QString proposed = seam->fileDialogProposals.last();
        QVERIFY(proposed.startsWith(w->MYAPPPATH + QStringLiteral("127.0.0.1-3_")));
        QVERIFY(proposed.endsWith(QStringLiteral("_.scanlog")));
        QCOMPARE(seam->messages.last(),
                 std::make_pair(MsgKind::Information, QStringLiteral("Result saved to file: \n") + target));
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()), ui->RichResult->toPlainText() + QLatin1Char('\n'));

        // A host text of any length proposes a name a file may have.
        ui->EdHost->setText(QString(300, QLatin1Char('h')));
        w->SBSaveResultClick();
        QCOMPARE(QFileInfo(seam->fileDialogProposals.last()).fileName().toUtf8().size(), 255);
    }

    void modeBoxesAndKnownPortsList()
    {
        ui->CBKnow->setChecked(true);
        ui->CBPortList->setChecked(true);
        QVERIFY(!ui->CBKnow->isChecked());
        ui->CBKnow->setChecked(true);
        QVERIFY(!ui->CBPortList->isChecked());
        ui->CBKnow->setChecked(false);
        QVERIFY(!ui->CBPortList->isChecked() && !ui->CBKnow->isChecked());

        ui->CBKnownPorts->setCurrentIndex(
            ui->CBKnownPorts->findText(QStringLiteral("3389 - Microsoft Terminal Server")));
        w->CBKnownPortsChange();
        QCOMPARE(ui->PortFrom->value(), 3389);
        QCOMPARE(ui->PortTo->value(), 3389);
        ui->CBKnownPorts->setCurrentIndex(0);
        w->CBKnownPortsChange();
        QCOMPARE(ui->PortFrom->value(), 1);
        QCOMPARE(ui->PortTo->value(), 1);
        QVERIFY(!ui->CBKnow->isChecked()); // picking prepares a range scan only
    }

    void helpAndAbout()
    {
        TFrmHelp help(w);
        help.show();
        QVERIFY(QTest::qWaitForWindowExposed(&help));
        const QTextEdit* text = child<QTextEdit>(help, "RichEdit1");
        const QStringList lines = text->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 14);
        QCOMPARE(lines[0], QStringLiteral("Port Scan Manual"));
        QCOMPARE(lines[1], QStringLiteral(" "));
        QCOMPARE(lines[4], QStringLiteral("Example Hostname: server.example.org"));
        QCOMPARE(lines[8], QString());
        QCOMPARE(lines[13], QStringLiteral("Scan known ports: Scan the most common TCP ports."));
        // A bold title over the manual in the window's own weight and size, inside margins.
        for (QTextBlock b = text->document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat f = it.fragment().charFormat();
                QVERIFY2((f.fontWeight() == QFont::Bold) == (b.blockNumber() == 0), qPrintable(b.text()));
                QVERIFY2(!f.hasProperty(QTextFormat::FontPointSize), qPrintable(b.text()));
            }
        QVERIFY(text->x() > 0 && text->document()->documentMargin() > 0);
        // Closed by its button and by Esc.
        QTest::mouseClick(child<QPushButton>(help, "BtnClose"), Qt::LeftButton);
        QVERIFY(!help.isVisible());
        help.show();
        QVERIFY(QTest::qWaitForWindowExposed(&help));
        QTest::keyClick(&help, Qt::Key_Escape);
        QVERIFY(!help.isVisible());
        w->SBAboutClick();
        QCOMPARE(seam->messages.last().first, MsgKind::Information);
    }

    void openedFromTheRowMenu()
    {
        FakePlatforms fakes;
        TFrmLinkwatchT main(*seam, fakes.platforms());
        main.show(); // the monitor table gets its fields on show
        Model(&main)->appendRow({QStringLiteral("TCP"), QStringLiteral("10.0.0.5:50000"),
                                          QStringLiteral("not valid!:ssh"), QStringLiteral("established"),
                                          QStringLiteral("1:x"), QString()});
        Grid(&main)->setCurrentIndex(Model(&main)->index(0, 0));
        QVERIFY(Part<QAction>(&main, "PortScan")->isEnabled());
        QString host;
        bool known = false;
        QTimer::singleShot(0, &main, [&] {
            auto* scan = main.findChild<TFrmPortScan*>();
            QVERIFY(scan);
            host = Parts{*scan}.EdHost->text();
            known = Parts{*scan}.CBKnow->isChecked();
            scan->BtnScanClick(); // validated only now
            scan->close();
        });
        main.PortScanClick();
        QCOMPARE(host, QStringLiteral("not valid!"));
        QVERIFY(known);
        QCOMPARE(seam->messageTexts().last(), QStringLiteral("Enter valid Host!"));
    }
};

QTEST_MAIN(TestPortScanWindow)
#include "tst_portscanwindow.moc"
