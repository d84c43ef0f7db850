// The main window: start-up, refresh cycle with its timer logic, sorting, finding and row colours.
#include "Accessibility.h"
#include "CommonFunctions.h"
#include "GridTools.h"
#include "MonitorTableModel.h"
#include "StatusPanels.h"
#include "TFrmLinkwatchT.h"
#include "gui/WindowFixture.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include <netdb.h>

class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    std::optional<WindowFixture> fx;
    FakeSeam* seam = nullptr;
    FakeClock* clock = nullptr;
    FakePlatforms* fakes = nullptr;
    FakeConnPlatform* fake = nullptr;
    TFrmLinkwatchT* w = nullptr;

    QStringList column(int field) const
    {
        QStringList texts;
        for (int r = 0; r < Model(w)->recordCount(); ++r)
            texts << Model(w)->text(r, field);
        return texts;
    }
    QStringList titles() const
    {
        QStringList t;
        for (int i = 0; i < Model(w)->fieldCount(); ++i)
            t << Model(w)->headerData(i, Qt::Horizontal).toString();
        return t;
    }
    void typeInterval(const QString& text)
    {
        auto* edit = Part<QSpinBox>(w, "IpConnsSecs")->findChild<QLineEdit*>();
        QVERIFY(edit);
        edit->setText(text);
    }
    void fillStandardTables()
    {
        fake->tables[EndpointTable::Tcp4] = {FakeConnPlatform::endpoint("127.0.0.1", 80, "0.0.0.0", 0, 2, 10),
                                             FakeConnPlatform::endpoint("10.0.0.5", 50000, "203.0.113.7", 443, 5, 11),
                                             FakeConnPlatform::endpoint("10.0.0.5", 50001, "198.51.100.2", 22, 11, 0)};
        fake->tables[EndpointTable::Tcp6] = {};
        fake->tables[EndpointTable::Udp4] = {FakeConnPlatform::endpoint("0.0.0.0", 5353, "0.0.0.0", 0, 0, 12)};
        fake->tables[EndpointTable::Udp6] = {};
        fake->paths = {{10, "/usr/sbin/nginx"}, {11, "/usr/bin/curl"}, {12, "/usr/sbin/avahi-daemon"}};
    }

private slots:
    void init()
    {
        InitFormatSettings();
        fx.emplace();
        seam = &fx->seam;
        clock = &fx->clock;
        fakes = &fx->fakes;
        fake = &fakes->conns;
        w = fx->makeWindow();
        w->show();
        FLastFoundColumn = -1;
    }
    void cleanup()
    {
        fx.reset();
    }

    void startUpShowsSixEmptyColumnsAndSelectors()
    {
        new QAbstractItemModelTester(Model(w), QAbstractItemModelTester::FailureReportingMode::QtTest, w);
        QCOMPARE(w->windowTitle(), QString("Linkwatch"));
        QCOMPARE(titles(), QStringList({"Proto", "Local IP and Port", "Remote IP and Port", "State",
                                        "Process Id and Name", "Created"}));
        QCOMPARE(w->originalTitles(), titles());
        QCOMPARE(Model(w)->recordCount(), 0);
        for (int i = 0; i < 6; ++i)
            QVERIFY2(Grid(w)->columnWidth(i) >=
                         Grid(w)->horizontalHeader()->sectionSizeHint(i),
                     qPrintable(titles().at(i))); // the bold title shows whole
        QCOMPARE(Part<QComboBox>(w, "IpFamily")->count(), 5);
        QCOMPARE(Part<QComboBox>(w, "IpFamily")->itemText(4), QString("Only IPv6"));
        QCOMPARE(Part<QComboBox>(w, "IpConnType")->currentText(), QString("TCP and UDP"));
        QCOMPARE(Part<QSpinBox>(w, "IpConnsSecs")->value(), 10);
        QVERIFY(Part<QAction>(w, "SBStart")->isEnabled());
        QVERIFY(!Part<QAction>(w, "SBStop")->isEnabled());
        QCOMPARE(w->refreshController().trigger(), TFrmLinkwatchT::TriggerDisabled);
        QCOMPARE(w->statusPanelText(0), QString("Host Name:"));
        QCOMPARE(fake->snapshots, 0); // no refresh at start
        // Not-yet-available commands are listed but disabled; every action is named for screen readers.
        QVERIFY(Part<QAction>(w, "Whois")->isEnabled());
        QVERIFY(!Part<QAction>(w, "Ping")->isEnabled());
        QVERIFY(Part<QAction>(w, "GetHostName")->isEnabled());
        for (QAction* a : w->findChildren<QAction*>())
            if (!a->objectName().isEmpty())
                QVERIFY2(!a->text().isEmpty(), qPrintable(a->objectName()));
        QVERIFY(seam->messages.isEmpty());
    }

    void localAddressesComeFromTheInterfaces_data()
    {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<int>("error");
        QTest::addColumn<QStringList>("v4Items");
        QTest::addColumn<QStringList>("v6Items");
        QTest::addColumn<QString>("v6Selected");
        QTest::addColumn<QString>("message");
        QTest::newRow("first global IPv6 chosen")
            << QStringList{"127.0.0.1", "::1", "192.0.2.1", "fe80::1%2", "2001:db8:0:0:1::5", "2001:db8::6"} << 0
            << QStringList{"127.0.0.1", "192.0.2.1"}
            << QStringList{"::1", "fe80::1%2", "2001:db8::1:0:0:5", "2001:db8::6"} << "2001:db8::1:0:0:5" << QString();
        QTest::newRow("no global IPv6 address")
            << QStringList{"127.0.0.1", "fe80::1%2"} << 0 << QStringList{"127.0.0.1"} << QStringList{"fe80::1%2"} << ""
            << QString();
        QTest::newRow("interfaces cannot be read")
            << QStringList() << int(ENOMEM) << QStringList() << QStringList() << ""
            << QString("Cannot read the addresses of the network interfaces: ") + std::strerror(ENOMEM);
    }
    void localAddressesComeFromTheInterfaces()
    {
        QFETCH(QStringList, addresses);
        QFETCH(int, error);
        QFETCH(QStringList, v4Items);
        QFETCH(QStringList, v6Items);
        QFETCH(QString, v6Selected);
        QFETCH(QString, message);
        FakePlatforms own;
        own.localAddresses.addresses = addresses;
        own.localAddresses.error = error;
        FakeSeam boxes;
        TFrmLinkwatchT window(boxes, own.platforms(), *clock);
        window.show();
        QCOMPARE(own.localAddresses.reads, 1);
        QCOMPARE(boxes.messageTexts(), message.isEmpty() ? QStringList() : QStringList{message});
        const auto items = [](const QComboBox* list) {
            QStringList out;
            for (int i = 0; i < list->count(); ++i)
                out << list->itemText(i);
            return out;
        };
        QCOMPARE(items(Part<QComboBox>(&window, "LocalIPv4")), v4Items);
        QCOMPARE(items(Part<QComboBox>(&window, "LocalIPv6")), v6Items);
        QCOMPARE(Part<QComboBox>(&window, "LocalIPv4")->currentText(), v4Items.value(0));
        QCOMPARE(Part<QComboBox>(&window, "LocalIPv6")->currentText(), v6Selected);
    }

    void familyItemsMapToFamilies()
    {
        const int expected[] = {AfAny, AfIPv4, AfIPv6, AfIPv4, AfIPv6};
        for (int i = 0; i < 5; ++i) {
            Part<QComboBox>(w, "IpFamily")->setCurrentIndex(i);
            QCOMPARE(w->GetIpFamilyAF(), expected[i]);
        }
    }

    void refreshFillsRowsAndKeepsThemOnErrorOrEmpty()
    {
        fillStandardTables();
        w->doIpConnUpdateClick();
        QCOMPARE(column(0), QStringList({"TCP", "TCP", "TCP", "UDP"}));
        QCOMPARE(column(2), QStringList({"", "203.0.113.7:https", "198.51.100.2:ssh", ""}));
        QCOMPARE(column(3), QStringList({"listening", "established", "time_wait", ""}));
        QCOMPARE(column(4), QStringList({"10:nginx", "11:curl", "0:", "12:avahi-daemon"}));
        QCOMPARE(Grid(w)->currentIndex().row(), 0);
        QCOMPARE(w->shownRows().size(), size_t(4));

        w->DBGFDMemIpConnsListTitleClick(3);
        fake->failures[EndpointTable::Tcp4] = 122;
        w->doIpConnUpdateClick();
        QCOMPARE(seam->messages.size(), 1);
        QCOMPARE(seam->messages[0].first, MsgKind::Error);
        QCOMPARE(seam->messages[0].second, QString("The data area passed to a system call is too small"));
        QCOMPARE(Model(w)->recordCount(), 4);
        QCOMPARE(Model(w)->sortOrder(), QString("State:A")); // sort and marks stay too

        fake->failures.clear();
        fake->tables.clear();
        w->doIpConnUpdateClick(); // empty snapshot
        QCOMPARE(Model(w)->recordCount(), 4);
        QCOMPARE(titles().at(3), QString("State ↑"));

        fillStandardTables();
        w->doIpConnUpdateClick();
        QCOMPARE(Model(w)->sortOrder(), QString());
        QCOMPARE(titles(), w->originalTitles());
        QCOMPARE(column(3), QStringList({"listening", "established", "time_wait", ""}));
    }

    void backgroundRefreshRunsOffTheWindowThread()
    {
        fillStandardTables();
        w->setBackgroundRefresh(true);
        QSemaphore gate;
        std::atomic<bool> onWindowThread{false};
        fake->beforeTable = [&] {
            onWindowThread = onWindowThread || QThread::currentThread() == qApp->thread();
            gate.acquire();
        };
        QSignalSpy ended(w, &TFrmLinkwatchT::refreshEnded);
        w->doIpConnUpdateClick();
        QVERIFY(w->refreshRunning());
        QCOMPARE(Model(w)->recordCount(), 0); // the window goes on while the snapshot is taken
        w->doIpConnUpdateClick();                        // asked again meanwhile: follows, never overlaps
        gate.release(100);
        QTRY_COMPARE(ended.count(), 2);
        gate.tryAcquire(gate.available());
        QVERIFY(!w->refreshRunning());
        QVERIFY(!onWindowThread);
        QCOMPARE(fake->snapshots, 2);
        QCOMPARE(column(4), QStringList({"10:nginx", "11:curl", "0:", "12:avahi-daemon"}));
        QCOMPARE(Grid(w)->currentIndex().row(), 0);

        // Timed: the trigger stays disabled until the refresh has ended, then counts from its end.
        typeInterval("3");
        w->doIpConnStartClick();
        w->CommonTimerTimer();
        QCOMPARE(w->refreshController().trigger(), TFrmLinkwatchT::TriggerDisabled);
        w->CommonTimerTimer(); // a tick meanwhile does nothing
        clock->advance(700);
        gate.release(100);
        QTRY_COMPARE(ended.count(), 3);
        gate.tryAcquire(gate.available());
        QCOMPARE(fake->snapshots, 3);
        QCOMPARE(w->refreshController().trigger(), clock->now + 3000);

        // Stopped while a timed refresh runs: it stays stopped; a failure is told once it has ended.
        clock->advance(3000);
        w->CommonTimerTimer();
        w->doIpConnStopClick();
        fake->failures[EndpointTable::Tcp4] = 122;
        w->DBGFDMemIpConnsListTitleClick(3);
        gate.release(100);
        QTRY_COMPARE(ended.count(), 4);
        QCOMPARE(w->refreshController().trigger(), TFrmLinkwatchT::TriggerDisabled);
        QCOMPARE(seam->messages.size(), 1);
        QCOMPARE(seam->messages[0].first, MsgKind::Error);
        QCOMPARE(Model(w)->recordCount(), 4);
        QCOMPARE(Model(w)->sortOrder(), QString("State:A")); // the table stays as it was

        // Closed while a refresh runs: the window waits for it.
        fake->failures.clear();
        w->doIpConnUpdateClick();
        std::thread opener([&] {
            QThread::msleep(50);
            gate.release(100);
        });
        fx->window.reset();
        w = nullptr;
        opener.join();
        QCOMPARE(fake->snapshots, 5);
    }

    // Start always starts: a typed interval out of range becomes its nearest bound, a text without a number
    // the value the box held, and the box shows what the timer uses.
    void startTakesTheIntervalIntoItsRange_data()
    {
        QTest::addColumn<QString>("interval");
        QTest::addColumn<int>("taken");
        QTest::newRow("1") << "1" << 2;
        QTest::newRow("0") << "0" << 2;
        QTest::newRow("999") << "999" << 120;
        QTest::newRow("empty") << "" << 10;
        QTest::newRow("x") << "x" << 10;
        QTest::newRow("2") << "2" << 2;
        QTest::newRow(" 7 secs") << " 7 secs" << 7;
    }
    void startTakesTheIntervalIntoItsRange()
    {
        QFETCH(QString, interval);
        QFETCH(int, taken);
        typeInterval(interval);
        w->doIpConnStartClick();
        QVERIFY(Part<QTimer>(w, "CommonTimer")->isActive());
        QVERIFY(!Part<QAction>(w, "SBStart")->isEnabled());
        QVERIFY(Part<QAction>(w, "SBStop")->isEnabled());
        QCOMPARE(w->refreshController().trigger(), TFrmLinkwatchT::TriggerImmediate);
        QCOMPARE(Part<QSpinBox>(w, "IpConnsSecs")->value(), taken);
        QCOMPARE(Part<QSpinBox>(w, "IpConnsSecs")->text(), QString::number(taken));
        w->CommonTimerTimer();
        QCOMPARE(w->refreshController().trigger(), clock->nowMs() + taken * 1000);
    }

    void timedRefreshFollowsTheTrigger()
    {
        fillStandardTables();
        typeInterval("3");
        w->doIpConnStartClick();
        w->CommonTimerTimer(); // first tick: immediate
        QCOMPARE(fake->snapshots, 1);
        QCOMPARE(w->refreshController().trigger(), clock->now + 3000);
        // Ticks a second apart, each landing a little before the trigger (the trigger was set at the
        // end of the refresh): the refresh comes on the third tick, not the fourth.
        for (int tick = 1; tick <= 2; ++tick) {
            clock->advance(998);
            w->CommonTimerTimer();
            QCOMPARE(fake->snapshots, 1);
        }
        clock->advance(998);
        typeInterval("5"); // takes effect after the next refresh
        w->CommonTimerTimer();
        QCOMPARE(fake->snapshots, 2);
        QCOMPARE(w->refreshController().trigger(), clock->now + 5000);

        w->doIpConnUpdateClick(); // "Once" does not move the trigger
        QCOMPARE(w->refreshController().trigger(), clock->now + 5000);

        typeInterval("0"); // below the range: read as its least, 2 s, never as "every tick"
        clock->advance(5000);
        w->CommonTimerTimer();
        QCOMPARE(fake->snapshots, 4);
        QCOMPARE(w->refreshController().trigger(), clock->now + 2000);
        w->CommonTimerTimer();
        QCOMPARE(fake->snapshots, 4);
        clock->advance(2000);
        w->CommonTimerTimer();
        QCOMPARE(fake->snapshots, 5);

        // A failing snapshot shows its error each time but keeps the timer running.
        fake->failures[EndpointTable::Tcp4] = 122;
        clock->advance(2000);
        w->CommonTimerTimer();
        QVERIFY(Part<QTimer>(w, "CommonTimer")->isActive());
        QCOMPARE(seam->messages.size(), 1);

        w->doIpConnStopClick();
        QVERIFY(!Part<QTimer>(w, "CommonTimer")->isActive());
        QCOMPARE(w->refreshController().trigger(), TFrmLinkwatchT::TriggerDisabled);
        QVERIFY(Part<QAction>(w, "SBStart")->isEnabled());
        QVERIFY(!Part<QAction>(w, "SBStop")->isEnabled());
        w->CommonTimerTimer();
        QCOMPARE(fake->snapshots, 6);
    }

    void triggerHelpers()
    {
        QCOMPARE(w->refreshController().triggerAfterSecs(-1), TFrmLinkwatchT::TriggerImmediate);
        QCOMPARE(w->refreshController().triggerAfterSecs(2), clock->now + 2000);
        QVERIFY(!w->refreshController().triggerDue(TFrmLinkwatchT::TriggerDisabled));
        QVERIFY(w->refreshController().triggerDue(TFrmLinkwatchT::TriggerImmediate));
        QVERIFY(w->refreshController().triggerDue(clock->now));
        QVERIFY(w->refreshController().triggerDue(clock->now + 500)); // within half a tick
        QVERIFY(!w->refreshController().triggerDue(clock->now + 501));
    }

    void titleClicksSortAndMark()
    {
        fillStandardTables();
        w->doIpConnUpdateClick();
        w->DBGFDMemIpConnsListTitleClick(3);
        QCOMPARE(Model(w)->sortOrder(), QString("State:A"));
        QCOMPARE(titles().at(3), QString("State ↑"));
        QCOMPARE(column(3), QStringList({"", "established", "listening", "time_wait"}));
        w->DBGFDMemIpConnsListTitleClick(3);
        QCOMPARE(Model(w)->sortOrder(), QString("State:D"));
        QCOMPARE(titles().at(3), QString("State ↓"));
        QCOMPARE(column(3), QStringList({"time_wait", "listening", "established", ""}));
        w->DBGFDMemIpConnsListTitleClick(3);
        QCOMPARE(Model(w)->sortOrder(), QString("State:A"));
        w->DBGFDMemIpConnsListTitleClick(0);
        QCOMPARE(titles().at(3), QString("State"));
        QCOMPARE(titles().at(0), QString("Proto ↑"));
        // Equal texts keep their order: the TCP rows stay in table order.
        QCOMPARE(column(0), QStringList({"TCP", "TCP", "TCP", "UDP"}));
    }

    void findWalksCellsAndWraps_data()
    {
        QTest::addColumn<int>("startRow");
        QTest::addColumn<int>("lastColumn");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("col");
        QTest::newRow("first tcp cell") << 0 << -1 << "tcp" << true << 0 << 0;
        QTest::newRow("next cell, not the same") << 0 << 0 << "tcp" << true << 1 << 0;
        QTest::newRow("later column in same row") << 1 << -1 << "curl" << true << 1 << 4;
        QTest::newRow("wraps to the first row") << 2 << -1 << "nginx" << true << 0 << 4;
        QTest::newRow("capitals match") << 0 << -1 << "ESTABLISHED" << true << 1 << 3;
        QTest::newRow("past last column moves on") << 0 << 5 << "tcp" << true << 1 << 0;
        QTest::newRow("only match found again") << 0 << 4 << "nginx" << true << 0 << 4;
        QTest::newRow("wraps to the left of the start row") << 1 << 4 << "203.0.113.7" << true << 1 << 2;
        QTest::newRow("nothing found") << 2 << 3 << "zzz" << false << 2 << -1;
        QTest::newRow("empty text") << 1 << -1 << "" << false << 1 << -1;
    }
    void findWalksCellsAndWraps()
    {
        QFETCH(int, startRow);
        QFETCH(int, lastColumn);
        QFETCH(QString, text);
        QFETCH(bool, found);
        QFETCH(int, row);
        QFETCH(int, col);
        fillStandardTables();
        w->doIpConnUpdateClick();
        Grid(w)->setCurrentIndex(Model(w)->index(startRow, 0));
        FLastFoundColumn = lastColumn;
        QCOMPARE(FindInGrid(text, Grid(w)), found);
        QCOMPARE(Grid(w)->currentIndex().row(), row);
        QCOMPARE(FLastFoundColumn, col);
        if (found)
            QCOMPARE(Grid(w)->currentIndex().column(), col);
    }

    void findButtonAndReturnRunTheSearch()
    {
        fillStandardTables();
        w->doIpConnUpdateClick();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        // Return in the field: the grid shows the match, the focus stays for the next Return.
        Part<QLineEdit>(w, "EdFind")->setFocus();
        Part<QLineEdit>(w, "EdFind")->setText("tcp");
        QTest::keyClick(Part<QLineEdit>(w, "EdFind"), Qt::Key_Return);
        QCOMPARE(Grid(w)->currentIndex(), Model(w)->index(0, 0));
        QTest::keyClick(Part<QLineEdit>(w, "EdFind"), Qt::Key_Return);
        QCOMPARE(Grid(w)->currentIndex(), Model(w)->index(1, 0));
        QVERIFY(Part<QLineEdit>(w, "EdFind")->hasFocus());

        // A miss turns the field light red, also for screen readers, until its text changes.
        Part<QLineEdit>(w, "EdFind")->setText("zzz");
        QTest::keyClick(Part<QLineEdit>(w, "EdFind"), Qt::Key_Return);
        QVERIFY(FindFieldShowsNotFound(Part<QLineEdit>(w, "EdFind")));
        QCOMPARE(Part<QLineEdit>(w, "EdFind")->palette().color(QPalette::Base), QColor(255, 200, 200));
        QAccessibleInterface* field = QAccessible::queryAccessibleInterface(Part<QLineEdit>(w, "EdFind"));
        QCOMPARE(field->text(QAccessible::Description), QString("Text not found"));
        QTest::keyClick(Part<QLineEdit>(w, "EdFind"), Qt::Key_Backspace);
        QVERIFY(!FindFieldShowsNotFound(Part<QLineEdit>(w, "EdFind")));
        QVERIFY(field->text(QAccessible::Description).isEmpty());
        QCOMPARE(Part<QLineEdit>(w, "EdFind")->palette().color(QPalette::Base), w->palette().color(QPalette::Base));

        // The button hands the focus to the grid.
        Part<QLineEdit>(w, "EdFind")->setText("udp");
        Part<QAction>(w, "SBFind")->trigger();
        QCOMPARE(Grid(w)->currentIndex().row(), 3);
        QVERIFY(Grid(w)->hasFocus());
    }

    void findLowerCasesByTheUsersLocale()
    {
        fake->tables[EndpointTable::Tcp4] = {FakeConnPlatform::endpoint("10.0.0.5", 50000, "203.0.113.7", 443, 5, 11)};
        fake->paths = {{11, "/usr/bin/INFO"}};
        w->doIpConnUpdateClick();
        QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
        const bool found = FindInGrid(QString::fromUtf8("ınfo"), Grid(w)); // dotless i
        QLocale::setDefault(QLocale::c());
        QVERIFY(found);
    }

    void toolbarCommandsHaveShortcutsInTheirTooltips()
    {
        const std::tuple<QAction*, QKeySequence, QString> expected[] = {
            {Part<QAction>(w, "SBOnce"), QKeySequence(Qt::Key_F5), "Once (F5)"},
            {Part<QAction>(w, "SBExit"), QKeySequence(Qt::CTRL | Qt::Key_Q), "Exit (Ctrl+Q)"},
            {Part<QAction>(w, "SBExportJSON"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_J), "Export to JSON (Ctrl+Shift+J)"},
            {Part<QAction>(w, "SBHtml"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H), "Export to HTML (Ctrl+Shift+H)"},
            {Part<QAction>(w, "SBExcel"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_X), "Export to Excel (Ctrl+Shift+X)"},
        };
        for (const auto& [action, keys, tip] : expected) {
            QCOMPARE(action->shortcut(), keys);
            QCOMPARE(action->toolTip(), tip);
        }
        fillStandardTables();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        Part<QLineEdit>(w, "EdFind")->setFocus(); // from the find field too
        QTest::keyClick(Part<QLineEdit>(w, "EdFind"), Qt::Key_F5);
        QCOMPARE(fake->snapshots, 1);
        QTest::keyClick(w, Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!w->isVisible());
    }

    void controlsAreNamedForScreenReaders()
    {
        const std::pair<QComboBox*, QString> combos[] = {{Part<QComboBox>(w, "IpConnType"), "Type:"},
                                                         {Part<QComboBox>(w, "IpFamily"), "Family:"},
                                                         {Part<QComboBox>(w, "LocalIPv4"), "Local IPv4:"},
                                                         {Part<QComboBox>(w, "LocalIPv6"), "Local IPv6:"}};
        for (const auto& [combo, label] : combos) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(combo);
            QCOMPARE(iface->role(), QAccessible::ComboBox);
            QCOMPARE(iface->text(QAccessible::Name), label); // not its current item
            QCOMPARE(iface->text(QAccessible::Value), combo->currentText());
        }
        QCOMPARE(QAccessible::queryAccessibleInterface(Part<QComboBox>(w, "IpFamily"))->text(QAccessible::Value), QString("Any"));

        // Both status panels are text elements that follow the panel texts. (The change events that
        // announce a new answer need a platform accessibility bridge, which offscreen runs lack.)
        w->setStatusPanelText(1, "host.example");
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(Part<StatusPanels>(w, "StatusBar1"));
        QCOMPARE(bar->role(), QAccessible::StatusBar);
        QCOMPARE(bar->text(QAccessible::Name), QString("Status"));
        QCOMPARE(bar->text(QAccessible::Description), QString("host.example"));
        QCOMPARE(bar->childCount(), 3); // the third holds the counts of the last refresh
        QCOMPARE(bar->child(0)->text(QAccessible::Name), QString("Host Name:"));
        QCOMPARE(bar->child(1)->text(QAccessible::Name), QString("host.example"));
        QCOMPARE(bar->child(1)->role(), QAccessible::StaticText);
        QCOMPARE(bar->indexOfChild(bar->child(1)), 1);
    }

    // Tab follows the layout and leaves the grid; Alt+F reaches the filter; Shift+F10 opens the menus.
    void keyboardReachesEveryControlAndMenu()
    {
        QCOMPARE(Part<QLineEdit>(w, "EdFilter")->accessibleName(), QString("Filter:"));
        fillStandardTables();
        w->doIpConnUpdateClick();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        Part<QComboBox>(w, "IpConnType")->setFocus();
        QStringList order;
        for (int i = 0; i < 9; ++i) {
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus);
            order << focus->objectName();
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        QCOMPARE(order, QStringList({"IpConnType", "IpFamily", "IpConnsSecs", "EdFind", "SBFindButton", "EdFilter",
                                     "DBGFDMemIpConnsList", "StatusBar1", "IpConnType"}));
        QTest::keyClick(w, Qt::Key_F, Qt::AltModifier);
        QVERIFY(Part<QLineEdit>(w, "EdFilter")->hasFocus());

        const std::pair<QWidget*, QMenu*> menus[] = {{Grid(w), Part<QMenu>(w, "PopupMenu1")},
                                                     {Part<StatusPanels>(w, "StatusBar1"), Part<QMenu>(w, "PopupMenu2")}};
        for (const auto& [widget, menu] : menus) {
            widget->setFocus(Qt::TabFocusReason);
            QTest::keyClick(widget, Qt::Key_F10, Qt::ShiftModifier);
            QTRY_VERIFY2(menu->isVisible(), qPrintable(widget->objectName()));
            menu->close();
        }
    }

    void narrowWindowShowsEveryLabelWhole()
    {
        Part<QComboBox>(w, "IpFamily")->setCurrentIndex(2); // "Prefer IPv6", its widest item
        for (int width : {1200, 800, 640, 400}) {
            w->resize(width, 500);
            QCoreApplication::sendPostedEvents();
            w->centralWidget()->layout()->activate();
            w->findChild<QWidget*>("Panel2")->layout()->activate();
            QVERIFY2(w->width() <= width, "the window may be made this narrow");
            auto* panel2 = w->findChild<QWidget*>("Panel2");
            for (QWidget* child : panel2->findChildren<QWidget*>()) {
                if (!qobject_cast<QLabel*>(child) && !qobject_cast<QComboBox*>(child) &&
                    !qobject_cast<QToolButton*>(child) && !qobject_cast<QSpinBox*>(child))
                    continue;
                const QRect r(child->mapTo(panel2, QPoint(0, 0)), child->size());
                QVERIFY2(child->width() >= child->sizeHint().width(), qPrintable(child->objectName()));
                QVERIFY2(panel2->rect().contains(r), qPrintable(QString::number(width)));
            }
        }
    }
    // The empty table says how to fill it, on screen and to screen readers; once filled, only a filter that lets
    // no row through empties it, and it says so.
    void emptyTableSaysHowToFillIt()
    {
        QVERIFY(Grid(w)->showsEmptyHint());
        QVERIFY(Grid(w)->emptyHint().contains("Once (F5)"));
        QVERIFY(Grid(w)->emptyHint().contains("Start"));
        QCOMPARE(QAccessible::queryAccessibleInterface(Grid(w))->text(QAccessible::Description), Grid(w)->emptyHint());
        QImage shot(Grid(w)->viewport()->size(), QImage::Format_ARGB32);
        shot.fill(Qt::white);
        Grid(w)->viewport()->render(&shot);
        bool drawn = false; // some pixel of the hint's text
        for (int y = 0; y < shot.height() && !drawn; ++y)
            for (int x = 0; x < shot.width() && !drawn; ++x)
                drawn = shot.pixelColor(x, y) != Grid(w)->palette().color(QPalette::Base);
        QVERIFY(drawn);

        fillStandardTables();
        w->doIpConnUpdateClick();
        QVERIFY(!Grid(w)->showsEmptyHint());
        QVERIFY(QAccessible::queryAccessibleInterface(Grid(w))->text(QAccessible::Description).isEmpty());
        Part<QLineEdit>(w, "EdFilter")->setText("no-such-text");
        QVERIFY(Grid(w)->showsEmptyHint());
        QCOMPARE(Grid(w)->emptyHint(), QString("No endpoint matches the filter."));
        Part<QLineEdit>(w, "EdFilter")->clear();
        QVERIFY(!Grid(w)->showsEmptyHint());
    }

    void remoteRowsAreSilver()
    {
        fillStandardTables();
        w->doIpConnUpdateClick();
        auto bg = [&](int row) { return Model(w)->index(row, 0).data(Qt::BackgroundRole); };
        QVERIFY(!bg(0).isValid()); // listening
        QCOMPARE(bg(1).value<QColor>(), QColor(192, 192, 192));
        QCOMPARE(Model(w)->index(1, 4).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
        QVERIFY(!bg(3).isValid()); // UDP
        QCOMPARE(StatusPanels::kHostNameColor, QColor(0, 128, 0));
    }

    void columnsFitTheirWidestText()
    {
        fake->tables[EndpointTable::Tcp4] = {FakeConnPlatform::endpoint("10.0.0.5", 50000, "203.0.113.7", 443, 5, 11)};
        fake->paths = {{11, "/opt/a-very-long-executable-name-that-is-wider-than-its-title"}};
        w->doIpConnUpdateClick();
        const QFontMetrics fm(Grid(w)->font());
        const int expected = fm.horizontalAdvance(Model(w)->text(0, 4) + "  ") + 8;
        QVERIFY(qAbs(Grid(w)->columnWidth(4) - expected) <= 1);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
