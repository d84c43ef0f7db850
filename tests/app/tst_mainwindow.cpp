// The main window: start-up, refresh cycle with its timer logic, sorting, finding and row colours.
#include "CommonFunctions.h"
#include "GridTools.h"
#include "MonitorTableModel.h"
#include "StatusPanels.h"
#include "TFrmLinkwatchT.h"
#include "fakes/FakeClock.h"
#include "fakes/FakePlatforms.h"
#include "fakes/FakeSeam.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QtTest>

class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    FakeSeam* seam = nullptr;
    FakeClock* clock = nullptr;
    FakePlatforms* fakes = nullptr;
    FakeConnPlatform* fake = nullptr;
    TFrmLinkwatchT* w = nullptr;

    QStringList column(int field) const
    {
        QStringList texts;
        for (int r = 0; r < w->FDMemIpConnsList->recordCount(); ++r)
            texts << w->FDMemIpConnsList->text(r, field);
        return texts;
    }
    QStringList titles() const
    {
        QStringList t;
        for (int i = 0; i < w->FDMemIpConnsList->fieldCount(); ++i)
            t << w->FDMemIpConnsList->headerData(i, Qt::Horizontal).toString();
        return t;
    }
    void typeInterval(const QString& text)
    {
        auto* edit = w->IpConnsSecs->findChild<QLineEdit*>();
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
        seam = new FakeSeam;
        clock = new FakeClock;
        fakes = new FakePlatforms;
        fake = &fakes->conns;
        w = new TFrmLinkwatchT(*seam, fakes->platforms(), *clock);
        w->show();
        FLastFoundColumn = -1;
    }
    void cleanup()
    {
        delete w;
        delete fakes;
        delete clock;
        delete seam;
    }

    void startUpShowsSixEmptyColumnsAndSelectors()
    {
        new QAbstractItemModelTester(w->FDMemIpConnsList, QAbstractItemModelTester::FailureReportingMode::QtTest, w);
        QCOMPARE(w->windowTitle(), QString("Linkwatch"));
        QCOMPARE(titles(), QStringList({"Proto", "Local IP and Port", "Remote IP and Port", "State",
                                        "Process Id and Name", "Created"}));
        QCOMPARE(w->FOriginalTitles, titles());
        QCOMPARE(w->FDMemIpConnsList->recordCount(), 0);
        const QFontMetrics fm(w->DBGFDMemIpConnsList->horizontalHeader()->font());
        for (int i = 0; i < 6; ++i)
            QVERIFY(w->DBGFDMemIpConnsList->columnWidth(i) >= fm.horizontalAdvance(titles().at(i)));
        QCOMPARE(w->IpFamily->count(), 5);
        QCOMPARE(w->IpFamily->itemText(4), QString("Only IPv6"));
        QCOMPARE(w->IpConnType->currentText(), QString("TCP and UDP"));
        QCOMPARE(w->IpConnsSecs->value(), 10);
        QVERIFY(w->SBStart->isEnabled());
        QVERIFY(!w->SBStop->isEnabled());
        QCOMPARE(w->IpConnUpdateTrg, TFrmLinkwatchT::TriggerDisabled);
        QCOMPARE(w->statusPanelText(0), QString("Host Name:"));
        QCOMPARE(fake->snapshots, 0); // no refresh at start
        // Not-yet-available commands are listed but disabled; every action is named for screen readers.
        QVERIFY(!w->W1->isEnabled());
        QVERIFY(w->G1->isEnabled());
        for (QAction* a : w->findChildren<QAction*>())
            if (!a->objectName().isEmpty())
                QVERIFY2(!a->text().isEmpty(), qPrintable(a->objectName()));
        QVERIFY(seam->messages.isEmpty());
    }

    void familyItemsMapToFamilies()
    {
        const int expected[] = {0, 2, 23, 2, 23};
        for (int i = 0; i < 5; ++i) {
            w->IpFamily->setCurrentIndex(i);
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
        QCOMPARE(w->DBGFDMemIpConnsList->currentIndex().row(), 0);
        QCOMPARE(w->IpConnRows.size(), size_t(4));

        w->DBGFDMemIpConnsListTitleClick(3);
        fake->failures[EndpointTable::Tcp4] = 122;
        w->doIpConnUpdateClick();
        QCOMPARE(seam->messages.size(), 1);
        QCOMPARE(seam->messages[0].first, MsgKind::Error);
        QCOMPARE(seam->messages[0].second, QString("The data area passed to a system call is too small"));
        QCOMPARE(w->FDMemIpConnsList->recordCount(), 4);
        QCOMPARE(w->FDMemIpConnsList->sortOrder(), QString("State:A")); // sort and marks stay too

        fake->failures.clear();
        fake->tables.clear();
        w->doIpConnUpdateClick(); // empty snapshot
        QCOMPARE(w->FDMemIpConnsList->recordCount(), 4);
        QCOMPARE(titles().at(3), QString("State ↑"));

        fillStandardTables();
        w->doIpConnUpdateClick();
        QCOMPARE(w->FDMemIpConnsList->sortOrder(), QString());
        QCOMPARE(titles(), w->FOriginalTitles);
        QCOMPARE(column(3), QStringList({"listening", "established", "time_wait", ""}));
    }

    void startWithABadIntervalDoesNothing_data()
    {
        QTest::addColumn<QString>("interval");
        QTest::addColumn<bool>("starts");
        QTest::newRow("1") << "1" << false;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("x") << "x" << false;
        QTest::newRow("2") << "2" << true;
        QTest::newRow(" 7 secs") << " 7 secs" << true;
    }
    void startWithABadIntervalDoesNothing()
    {
        QFETCH(QString, interval);
        QFETCH(bool, starts);
        typeInterval(interval);
        w->doIpConnStartClick();
        QCOMPARE(w->CommonTimer->isActive(), starts);
        QCOMPARE(w->SBStart->isEnabled(), !starts);
        QCOMPARE(w->SBStop->isEnabled(), starts);
        QCOMPARE(w->IpConnUpdateTrg, starts ? TFrmLinkwatchT::TriggerImmediate : TFrmLinkwatchT::TriggerDisabled);
    }

    void timedRefreshFollowsTheTrigger()
    {
        fillStandardTables();
        typeInterval("3");
        w->doIpConnStartClick();
        w->CommonTimerTimer(); // first tick: immediate
        QCOMPARE(fake->snapshots, 1);
        QCOMPARE(w->IpConnUpdateTrg, clock->now + 3000);
        clock->advance(2999);
        w->CommonTimerTimer();
        QCOMPARE(fake->snapshots, 1);
        clock->advance(1);
        typeInterval("5"); // takes effect after the next refresh
        w->CommonTimerTimer();
        QCOMPARE(fake->snapshots, 2);
        QCOMPARE(w->IpConnUpdateTrg, clock->now + 5000);

        w->doIpConnUpdateClick(); // "Once" does not move the trigger
        QCOMPARE(w->IpConnUpdateTrg, clock->now + 5000);

        typeInterval("0"); // reads as 0: every tick refreshes
        clock->advance(5000);
        w->CommonTimerTimer();
        w->CommonTimerTimer();
        QCOMPARE(fake->snapshots, 5);

        // A failing snapshot shows its error each time but keeps the timer running.
        fake->failures[EndpointTable::Tcp4] = 122;
        w->CommonTimerTimer();
        QVERIFY(w->CommonTimer->isActive());
        QCOMPARE(seam->messages.size(), 1);

        w->doIpConnStopClick();
        QVERIFY(!w->CommonTimer->isActive());
        QCOMPARE(w->IpConnUpdateTrg, TFrmLinkwatchT::TriggerDisabled);
        QVERIFY(w->SBStart->isEnabled());
        QVERIFY(!w->SBStop->isEnabled());
        w->CommonTimerTimer();
        QCOMPARE(fake->snapshots, 6);
    }

    void triggerHelpers()
    {
        QCOMPARE(w->TriggerAfterSecs(-1), TFrmLinkwatchT::TriggerImmediate);
        QCOMPARE(w->TriggerAfterSecs(2), clock->now + 2000);
        QVERIFY(!w->TriggerDue(TFrmLinkwatchT::TriggerDisabled));
        QVERIFY(w->TriggerDue(TFrmLinkwatchT::TriggerImmediate));
        QVERIFY(w->TriggerDue(clock->now));
        QVERIFY(!w->TriggerDue(clock->now + 1));
    }

    void titleClicksSortAndMark()
    {
        fillStandardTables();
        w->doIpConnUpdateClick();
        w->DBGFDMemIpConnsListTitleClick(3);
        QCOMPARE(w->FDMemIpConnsList->sortOrder(), QString("State:A"));
        QCOMPARE(titles().at(3), QString("State ↑"));
        QCOMPARE(column(3), QStringList({"", "established", "listening", "time_wait"}));
        w->DBGFDMemIpConnsListTitleClick(3);
        QCOMPARE(w->FDMemIpConnsList->sortOrder(), QString("State:D"));
        QCOMPARE(titles().at(3), QString("State ↓"));
        QCOMPARE(column(3), QStringList({"time_wait", "listening", "established", ""}));
        w->DBGFDMemIpConnsListTitleClick(3);
        QCOMPARE(w->FDMemIpConnsList->sortOrder(), QString("State:A"));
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
        w->DBGFDMemIpConnsList->setCurrentIndex(w->FDMemIpConnsList->index(startRow, 0));
        FLastFoundColumn = lastColumn;
        QCOMPARE(FindInGrid(text, w->DBGFDMemIpConnsList), found);
        QCOMPARE(w->DBGFDMemIpConnsList->currentIndex().row(), row);
        QCOMPARE(FLastFoundColumn, col);
        if (found)
            QCOMPARE(w->DBGFDMemIpConnsList->currentIndex().column(), col);
    }

    void findButtonAndReturnRunTheSearch()
    {
        fillStandardTables();
        w->doIpConnUpdateClick();
        w->EdFind->setText("udp");
        w->SBFind->trigger();
        QCOMPARE(w->DBGFDMemIpConnsList->currentIndex().row(), 3);
        w->EdFind->setText("tcp");
        QTest::keyClick(w->EdFind, Qt::Key_Return);
        QCOMPARE(w->DBGFDMemIpConnsList->currentIndex().row(), 0); // wrapped from the last row
    }

    void remoteRowsAreSilver()
    {
        fillStandardTables();
        w->doIpConnUpdateClick();
        auto bg = [&](int row) { return w->FDMemIpConnsList->index(row, 0).data(Qt::BackgroundRole); };
        QVERIFY(!bg(0).isValid()); // listening
        QCOMPARE(bg(1).value<QColor>(), QColor(192, 192, 192));
        QCOMPARE(w->FDMemIpConnsList->index(1, 4).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
        QVERIFY(!bg(3).isValid()); // UDP
        QCOMPARE(StatusPanels::kHostNameColor, QColor(0, 128, 0));
    }

    void columnsFitTheirWidestText()
    {
        fake->tables[EndpointTable::Tcp4] = {FakeConnPlatform::endpoint("10.0.0.5", 50000, "203.0.113.7", 443, 5, 11)};
        fake->paths = {{11, "/opt/a-very-long-executable-name-that-is-wider-than-its-title"}};
        w->doIpConnUpdateClick();
        const QFontMetrics fm(w->DBGFDMemIpConnsList->font());
        const int expected = fm.horizontalAdvance(w->FDMemIpConnsList->text(0, 4) + "  ") + 8;
        QVERIFY(qAbs(w->DBGFDMemIpConnsList->columnWidth(4) - expected) <= 1);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
