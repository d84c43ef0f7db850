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

QStringList logLines(const TFrmPortScan& w)
{
    return w.RichResult->toPlainText().split(QLatin1Char('\n'));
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
        w->EdHost->setText(host);
        w->CBPortList->setChecked(true);
        w->PortList->setText(list);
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
    }
    void cleanup()
    {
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
        QCOMPARE(w->EdHost->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(w->CBKnownPorts->currentText(), QString());
        QVERIFY(w->PanelHistory->isHidden());
        QVERIFY(w->PanelDialog->isHidden());
    }

    void invalidCriteriaAreRefused_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("list"); // null: range mode
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        const QString host = QStringLiteral("Enter valid Host!");
        const QString list = QStringLiteral("Wrong port list, port list is from 1 to 65536");
        QTest::newRow("leading hyphen") << "-host" << QString() << host << "EdHost";
        QTest::newRow("ipv6") << "::1" << QString() << host << "EdHost";
        QTest::newRow("blank") << " 127.0.0.1" << QString() << host << "EdHost";
        QTest::newRow("double comma") << "127.0.0.1"
                                      << "22,,80" << list << "PortList";
        QTest::newRow("zero") << "127.0.0.1"
                              << "0" << list << "PortList";
        QTest::newRow("empty list") << "127.0.0.1"
                                    << "" << list << "PortList";
    }
    void invalidCriteriaAreRefused()
    {
        QFETCH(QString, host);
        QFETCH(QString, list);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        w->RichResult->setPlainText(QStringLiteral("kept"));
        w->EdHost->setText(host);
        w->CBPortList->setChecked(!list.isNull());
        w->PortList->setText(list);
        w->activateWindow();
        w->BtnScanClick();
        QCOMPARE(seam->messages.size(), 1);
        QCOMPARE(seam->messages[0].first, MsgKind::Error);
        QCOMPARE(seam->messages[0].second, message);
        QCOMPARE(w->focusWidget()->objectName(), focus);
        QCOMPARE(w->RichResult->toPlainText(), QStringLiteral("kept"));
        QVERIFY(historyRows().empty());
    }

    void scanWritesLogResultTableAndHistory()
    {
        Listener open;
        const uint16_t closed = freePort();
        const QString list = QStringLiteral("%1, %2,65536").arg(open.port).arg(closed);
        scanList(QStringLiteral("127.0.0.1"), list);
        QVERIFY(seam->messages.isEmpty());
        const QStringList lines = logLines(*w);
        QCOMPARE(lines.size(), 9);
        QCOMPARE(lines.mid(0, 8),
                 (QStringList{QStringLiteral("Scan port list: ") + list, QString(), QStringLiteral("Scan 127.0.0.1"),
                              QStringLiteral("Port %1 is openned.").arg(open.port),
                              QStringLiteral("Port %1%2 is closed.").arg(closed).arg(KnownPortDescription(closed)),
                              QStringLiteral("Port 65536 is closed."), QString(), QStringLiteral("Scan completed")}));
        QVERIFY(lines[8].startsWith(QStringLiteral("Scan time: 00:00:")));
        // Only the open-port line is red and bold.
        const QTextBlock openBlock = w->RichResult->document()->findBlockByNumber(3);
        const QTextCharFormat f = openBlock.begin().fragment().charFormat();
        QCOMPARE(f.foreground().color(), QColor(255, 0, 0));
        QCOMPARE(f.fontWeight(), int(QFont::Bold));
        const QTextBlock closedBlock = w->RichResult->document()->findBlockByNumber(4);
        QVERIFY(closedBlock.begin().fragment().charFormat().fontWeight() != int(QFont::Bold));

        QCOMPARE(w->TableIPPORT->rowCount(), 1);
        QCOMPARE(w->TableIPPORT->row(0).port, int(open.port));
        QCOMPARE(w->statusPanelText(3), QStringLiteral("65536"));
        QCOMPARE(w->statusPanelText(1), QStringLiteral("127.0.0.1"));
        QVERIFY(w->PanelDialog->isHidden());
        QVERIFY(w->PanelCrit->isEnabled() && w->EdHost->isEnabled() && w->SBSettings->isEnabled());
        const auto rows = historyRows();
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].portList, list);
        QCOMPARE(rows[0].isPortList, 1);

        // Identical criteria keep one row; a second scan clears the log and the table first.
        ::close(open.fd);
        open.fd = -1;
        scanList(QStringLiteral("127.0.0.1"), list);
        QCOMPARE(historyRows().size(), size_t(1));
        QCOMPARE(w->TableIPPORT->rowCount(), 0);
        QCOMPARE(logLines(*w).count(QStringLiteral("Scan 127.0.0.1")), 1);
        w->PopupRichResultPopup();
        QVERIFY(!w->Browse1->isVisible());
    }

    void resultTableOrderAndLaunchActions()
    {
        Listener a, b;
        platform->names.insert(QStringLiteral("Beta"), QStringLiteral("127.0.0.1"));
        platform->names.insert(QStringLiteral("alpha"), QStringLiteral("127.0.0.1"));
        const QString list = QStringLiteral("%1,%2").arg(std::max(a.port, b.port)).arg(std::min(a.port, b.port));
        scanList(QStringLiteral("Beta"), list);
        QCOMPARE(w->TableIPPORT->rowCount(), 2);
        QCOMPARE(w->TableIPPORT->row(0).port, int(std::min(a.port, b.port))); // by port within a host

        w->Clearscanresult1Click();
        w->PopupRichResultPopup();
        QVERIFY(w->Browse1->isVisible()); // the table outlives the cleared log
        w->SBSaveResultClick();
        QCOMPARE(seam->messageTexts().last(), QStringLiteral("No scan result to save!"));

        w->Browse1Click();
        QVERIFY(w->PanelHistory->isVisible());
        QVERIFY(!w->gridShowsHistory());
        QVERIFY(!w->PanelRichResult->isVisible() && !w->SBSettings->isEnabled() && !w->EdHost->isEnabled());
        w->PopupDBGHistoryPopup();
        QVERIFY(w->Browse2->isVisible() && w->RemoteDesktop1->isVisible() && w->FTP1->isVisible());
        QVERIFY(!w->DeleteRow1->isVisible() && !w->Select1->isVisible() && w->Hide1->isVisible());
        w->DBGHistory->setCurrentIndex(w->TableIPPORT->index(1, 0));
        const int port = w->TableIPPORT->row(1).port;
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
        QVERIFY(w->PanelHistory->isVisible());
        w->Hide1Click();
        QVERIFY(w->PanelHistory->isHidden() && w->PanelRichResult->isVisible() && w->EdHost->isEnabled());
    }

    void probeThatCannotStartEndsTheScanWithAnError()
    {
        platform->startErrno = EMFILE;
        scanList(QStringLiteral("127.0.0.1"), QStringLiteral("22,80"));
        QCOMPARE(seam->messages.size(), 1);
        QCOMPARE(seam->messages[0].first, MsgKind::Error);
        QCOMPARE(seam->messages[0].second, QStringLiteral("Too many open files"));
        // No port is written closed, nor the scan completed; the window is usable again.
        const QString log = w->RichResult->toPlainText();
        QVERIFY2(!log.contains(QStringLiteral("closed")) && !log.contains(QStringLiteral("Scan completed")),
                 qPrintable(log));
        QVERIFY(w->PanelDialog->isHidden() && w->PanelCrit->isEnabled() && w->EdHost->isEnabled() &&
                w->SBSettings->isEnabled() && !w->isScanning());
    }

    void stopEndsTheScanAtOnce()
    {
        SlowScanPlatform slow;
        slow.maxSocketsValue = 20;
        TFrmPortScan window(*seam, slow, home->path());
        window.show();
        window.ConnectTimeout = 200;
        window.PortFrom->setValue(1);
        window.PortTo->setValue(2000); // 20 s if it ran to the end
        // Stop once the scan has shown its first lines.
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, &window, [&] {
            if (!logLines(window).contains(QStringLiteral("Scan 127.0.0.1")))
                return;
            poll.stop();
            QVERIFY(window.isScanning());
            QVERIFY(window.PanelDialog->isVisible() && !window.PanelCrit->isEnabled() && !window.SBAbout->isEnabled());
            QTest::mouseClick(window.BtnStop, Qt::LeftButton);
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
        QVERIFY(window.PanelDialog->isHidden() && window.PanelCrit->isEnabled() && window.SBAbout->isEnabled());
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
        window.ConnectTimeout = 200;
        window.PortFrom->setValue(open.port);
        window.PortTo->setValue(open.port + 400); // 4 s if it ran to the end
        bool tried = false;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, &window, [&] {
            if (window.TableIPPORT->rowCount() == 0)
                return;
            poll.stop();
            QVERIFY(window.isScanning());
            window.PopupRichResultPopup();
            QVERIFY(window.Browse1->isVisible());
            for (QAction* a : {window.Browse1, window.Clearscanresult1, window.SaveScanResult1})
                QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
            window.Browse1Click();
            window.Hide1Click();
            window.SBHistoryClick();
            QVERIFY(window.PanelHistory->isHidden() && window.PanelRichResult->isVisible());
            QVERIFY(!window.PanelCrit->isEnabled() && !window.EdHost->isEnabled() && !window.SBAbout->isEnabled());
            tried = true;
            QTest::mouseClick(window.BtnStop, Qt::LeftButton);
        });
        poll.start();
        window.BtnScanClick();
        QVERIFY(tried);
        window.PopupRichResultPopup();
        QVERIFY(window.Browse1->isEnabled() && window.Clearscanresult1->isEnabled());
        QVERIFY(window.PanelCrit->isEnabled() && window.EdHost->isEnabled());
    }

    // The panel drops below the host row and shows its column titles whole.
    void historyPanelLeavesTheHostRowInView()
    {
        QString error;
        QVERIFY2(w->history().InsertHistory({QStringLiteral("10.0.0.2"), 5, 9, 0, 1, QStringLiteral("22")}, &error),
                 qPrintable(error));
        w->SBHistoryClick();
        QVERIFY(w->PanelHistory->isVisible());
        for (QWidget* above : {static_cast<QWidget*>(w->EdHost), static_cast<QWidget*>(w->SBHistory)})
            QVERIFY2(w->PanelHistory->y() >= above->mapTo(w, QPoint(0, above->height())).y(),
                     qPrintable(above->objectName()));
        for (int c = 0; c < w->DBGHistory->model()->columnCount(); ++c)
            QVERIFY2(w->DBGHistory->columnWidth(c) >= w->DBGHistory->horizontalHeader()->sectionSizeHint(c),
                     qPrintable(w->DBGHistory->model()->headerData(c, Qt::Horizontal).toString()));
        w->SBHistoryClick();
    }

    void historyPanelPicksAndDeletes()
    {
        // Empty history: the panel drops with an empty grid; a second press restores the window.
        w->SBHistoryClick();
        QVERIFY(w->PanelHistory->isVisible() && w->gridShowsHistory());
        QCOMPARE(w->SelPortscanhistory->rowCount(), 0);
        QVERIFY(!w->PanelRichResult->isVisible() && w->PanelCrit->isEnabled() && !w->EdHost->isEnabled());
        w->SBHistoryClick();
        QVERIFY(w->PanelHistory->isHidden() && w->PanelRichResult->isVisible() && w->EdHost->isEnabled());

        QString error;
        QVERIFY2(w->history().InsertHistory({QStringLiteral("9.9.9.9"), 1, 1, 1, 0, QString()}, &error),
                 qPrintable(error));
        QVERIFY(w->history().InsertHistory({QStringLiteral("10.0.0.2"), 5, 9, 0, 1, QStringLiteral("22")}, &error));
        w->SBHistoryClick();
        QCOMPARE(w->SelPortscanhistory->rowCount(), 2);
        QCOMPARE(w->SelPortscanhistory->data(w->SelPortscanhistory->index(0, 0), Qt::DisplayRole).toString(),
                 QStringLiteral("10.0.0.2"));
        QCOMPARE(w->SelPortscanhistory->data(w->SelPortscanhistory->index(1, 3), Qt::DisplayRole).toString(),
                 QStringLiteral("Yes"));
        QCOMPARE(w->SelPortscanhistory->data(w->SelPortscanhistory->index(1, 4), Qt::DisplayRole).toString(),
                 QStringLiteral("No"));
        w->PopupDBGHistoryPopup();
        QVERIFY(w->DeleteRow1->isVisible() && w->Select1->isVisible() && !w->Browse2->isVisible());

        // Picking the known-ports row.
        w->CBPortList->setChecked(true);
        w->DBGHistory->setCurrentIndex(w->SelPortscanhistory->index(1, 0));
        w->DBGHistoryDblClick();
        QVERIFY(w->PanelHistory->isHidden() && w->EdHost->isEnabled());
        QCOMPARE(w->EdHost->text(), QStringLiteral("9.9.9.9"));
        QVERIFY(w->CBKnow->isChecked() && !w->CBPortList->isChecked());

        // Deleting: No keeps the row; Yes on the last one gives the normal window back.
        w->SBHistoryClick();
        w->DBGHistory->setCurrentIndex(w->SelPortscanhistory->index(0, 0));
        seam->nextAnswers = {MsgAnswer::No, MsgAnswer::Yes, MsgAnswer::Yes};
        w->DeleteRow1Click();
        QCOMPARE(w->SelPortscanhistory->rowCount(), 2);
        w->DeleteRow1Click();
        QCOMPARE(w->SelPortscanhistory->rowCount(), 1);
        QVERIFY(w->PanelHistory->isVisible());
        w->DeleteRow1Click();
        QVERIFY(w->PanelHistory->isHidden() && w->PanelRichResult->isVisible() && w->SBHelp->isEnabled());
        QVERIFY(historyRows().empty());
        QCOMPARE(seam->messages[0], std::make_pair(MsgKind::Information, QStringLiteral("Are you sure?")));
    }

    void settingsDialog()
    {
        w->SaveHostHistory = true;
        std::unique_ptr<TFrmSettings> owned(w->newSettingsDialog());
        TFrmSettings& dialog = *owned;
        dialog.show();
        QCOMPARE(dialog.EDConnectTimeout->text(), QStringLiteral("100"));
        QVERIFY(dialog.CBSaveHostHistory->isChecked());
        for (const QString& bad : {QStringLiteral("0"), QStringLiteral("120001"), QString()}) {
            dialog.EDConnectTimeout->setText(bad);
            dialog.BtnOKClick();
            QCOMPARE(seam->messageTexts().last(), QStringLiteral("Port scanning timeout is from 1 to 120000!"));
            QVERIFY(dialog.isVisible());
        }
        QVERIFY(!QFile::exists(w->CurrAppINI));
        dialog.EDConnectTimeout->setText(QStringLiteral("120000"));
        dialog.CBSaveHostHistory->setChecked(false);
        dialog.CBShowOnlyOpenPorts->setChecked(true);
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
        w->EdHost->setText(QStringLiteral(" \t"));
        w->SBSaveResultClick();
        QCOMPARE(seam->messages.last(), std::make_pair(MsgKind::Warning, QStringLiteral("Host is empty!")));
        w->EdHost->setText(QStringLiteral("127.0.0.1-3"));
        w->SBSaveResultClick();
        QCOMPARE(seam->messages.last(), std::make_pair(MsgKind::Warning, QStringLiteral("No scan result to save!")));

        scanList(QStringLiteral("127.0.0.1-3"), QString::number(freePort()));
        QCOMPARE(logLines(*w).count(QStringLiteral("Scan 127.0.0.3")), 1);
        const QString target = home->filePath(QStringLiteral("out.scanlog"));
        seam->nextFileNames = {target};
        w->SBSaveResultClick();
        const QString proposed = seam->fileDialogProposals.last();
        QVERIFY(proposed.startsWith(w->MYAPPPATH + QStringLiteral("127.0.0.1-3_")));
        QVERIFY(proposed.endsWith(QStringLiteral("_.scanlog")));
        QCOMPARE(seam->messages.last(),
                 std::make_pair(MsgKind::Information, QStringLiteral("Result saved to file: \n\r") + target));
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()), w->RichResult->toPlainText() + QLatin1Char('\n'));

        // A host text of any length proposes a name a file may have.
        w->EdHost->setText(QString(300, QLatin1Char('h')));
        w->SBSaveResultClick();
        QCOMPARE(QFileInfo(seam->fileDialogProposals.last()).fileName().toUtf8().size(), 255);
    }

    void modeBoxesAndKnownPortsList()
    {
        w->CBKnow->setChecked(true);
        w->CBPortList->setChecked(true);
        QVERIFY(!w->CBKnow->isChecked());
        w->CBKnow->setChecked(true);
        QVERIFY(!w->CBPortList->isChecked());
        w->CBKnow->setChecked(false);
        QVERIFY(!w->CBPortList->isChecked() && !w->CBKnow->isChecked());

        w->CBKnownPorts->setCurrentIndex(w->CBKnownPorts->findText(QStringLiteral("3389 - Microsoft Terminal Server")));
        w->CBKnownPortsChange();
        QCOMPARE(w->PortFrom->value(), 3389);
        QCOMPARE(w->PortTo->value(), 3389);
        w->CBKnownPorts->setCurrentIndex(0);
        w->CBKnownPortsChange();
        QCOMPARE(w->PortFrom->value(), 1);
        QCOMPARE(w->PortTo->value(), 1);
        QVERIFY(!w->CBKnow->isChecked()); // picking prepares a range scan only
    }

    void helpAndAbout()
    {
        TFrmHelp help(w);
        help.show();
        const QStringList lines = help.RichEdit1->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 14);
        QCOMPARE(lines[0], QStringLiteral("Port Scan Manual"));
        QCOMPARE(lines[1], QStringLiteral(" "));
        QCOMPARE(lines[4], QStringLiteral("Example Hostname: server.example.org"));
        QCOMPARE(lines[8], QString());
        QCOMPARE(lines[13], QStringLiteral("Scan known ports: Scan the most common TCP ports."));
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
            host = scan->EdHost->text();
            known = scan->CBKnow->isChecked();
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
