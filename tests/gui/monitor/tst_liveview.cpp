// The live view in the window: new and closed rows across refreshes, the counts panel, short connections,
// the "Highlight Changes" setting, the row filter, and what find, exports and row commands do with them.
#include "CommonFunctions.h"
#include "GridTools.h"
#include "MonitorTableModel.h"
#include "TFrmLinkwatchT.h"
#include "gui/WindowFixture.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cerrno>

class TestLiveView : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir* home = nullptr;
    std::optional<WindowFixture> fx;
    FakeSeam* seam = nullptr;
    FakeClock* clock = nullptr;
    FakePlatforms* fakes = nullptr;
    FakeConnPlatform* fake = nullptr;
    FakeSockDestroyListener* listener = nullptr;
    TFrmLinkwatchT* w = nullptr;

    static RawEndpoint listening() { return FakeConnPlatform::endpoint("0.0.0.0", 80, "0.0.0.0", 0, 2, 10); }
    static RawEndpoint curl(uint16_t port)
    {
        return FakeConnPlatform::endpoint("10.0.0.5", port, "203.0.113.7", 443, 5, 11);
    }
    static RawEndpoint mdns() { return FakeConnPlatform::endpoint("0.0.0.0", 5353, "0.0.0.0", 0, 0, 12); }

    void setTables(std::vector<RawEndpoint> tcp, std::vector<RawEndpoint> udp = {mdns()})
    {
        fake->tables[EndpointTable::Tcp4] = std::move(tcp);
        fake->tables[EndpointTable::Tcp6] = {};
        fake->tables[EndpointTable::Udp4] = std::move(udp);
        fake->tables[EndpointTable::Udp6] = {};
    }
    // One text per shown row: its mark, local address and state.
    QStringList shown() const
    {
        QStringList out;
        const MonitorTableModel* m = Model(w);
        for (int r = 0; r < m->recordCount(); ++r) {
            const RowChange c = m->rowChange(r);
            out << QStringLiteral("%1 %2 %3")
                       .arg(QLatin1String(c == RowChange::New      ? "new"
                                          : c == RowChange::Closed ? "closed"
                                                                   : "-"),
                            m->text(r, 1), m->text(r, 3));
        }
        return out;
    }
    QColor background(int row) const
    {
        return Model(w)->index(row, 2).data(Qt::BackgroundRole).value<QColor>();
    }
    void select(int row) { Grid(w)->setCurrentIndex(Model(w)->index(row, 0)); }
    // The "Local IP and Port" texts of a JSON export of the window.
    QStringList exportedLocals()
    {
        const QString path = home->filePath(QStringLiteral("out.JSON"));
        QFile::remove(path);
        seam->nextFileNames << path;
        w->SBExportJSONClick();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {QStringLiteral("no file")};
        QStringList out;
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
        const QJsonArray rows = doc.isArray() ? doc.array() : doc.object().begin()->toArray();
        for (const QJsonValue& v : rows)
            out << v.toObject().value(QStringLiteral("Local IP and Port")).toString();
        return out;
    }

private slots:
    void initTestCase()
    {
        // The window's settings go to a folder of this test, never to the user's.
        QCoreApplication::setOrganizationName(QStringLiteral("linkwatch"));
        QCoreApplication::setApplicationName(QStringLiteral("linkwatch"));
    }
    void init()
    {
        InitFormatSettings();
        fx.emplace();
        home = &fx->home;
        seam = &fx->seam;
        clock = &fx->clock;
        fakes = &fx->fakes;
        fake = &fakes->conns;
        listener = &fakes->destroyListener;
        fake->paths = {
            {10, "/usr/sbin/nginx"}, {11, "/usr/bin/curl"}, {12, "/usr/sbin/avahi-daemon"}, {13, "/usr/bin/python3"}};
        w = fx->makeWindow();
        w->show();
        FLastFoundColumn = -1;
        new QAbstractItemModelTester(Model(w), QAbstractItemModelTester::FailureReportingMode::QtTest, w);
    }
    void cleanup()
    {
        fx.reset();
    }

    void newRowsGreenClosedRowsRedForOneRefresh()
    {
        QVERIFY(Part<QAction>(w, "HighlightChanges")->isChecked()); // on by default
        setTables({listening(), curl(50000), curl(50001)});
        w->doIpConnUpdateClick(); // A: nothing to compare with
        QCOMPARE(shown(), QStringList({"- 0.0.0.0:http listening", "- 10.0.0.5:<50000> established",
                                       "- 10.0.0.5:<50001> established", "- 0.0.0.0:mdns "}));
        QCOMPARE(w->statusPanelText(2), QString("4 endpoints, 0 new, 0 closed"));

        setTables({listening(), curl(50001), curl(50002)}, {});
        w->doIpConnUpdateClick(); // B: 50002 is new, 50000 and the UDP socket are gone
        QCOMPARE(shown(), QStringList({"- 0.0.0.0:http listening", "closed 10.0.0.5:<50000> closed",
                                       "- 10.0.0.5:<50001> established", "new 10.0.0.5:<50002> established",
                                       "closed 0.0.0.0:mdns closed"}));
        QCOMPARE(w->statusPanelText(2), QString("3 endpoints, 1 new, 2 closed"));
        QCOMPARE(background(3), QColor(144, 238, 144));
        QCOMPARE(background(1), QColor(255, 182, 193));
        QCOMPARE(background(4), QColor(255, 182, 193));
        QCOMPARE(background(2), QColor(192, 192, 192)); // unchanged rows keep the silver rule
        QVERIFY(!Model(w)->index(0, 0).data(Qt::BackgroundRole).isValid());
        QCOMPARE(Model(w)->index(3, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
        QCOMPARE(Model(w)->text(1, 4), QString("11:curl")); // the owner it had
        // Screen readers find the marks in the cells' descriptions, not only in the colours.
        QAccessibleTableInterface* grid =
            QAccessible::queryAccessibleInterface(Grid(w))->tableInterface();
        QVERIFY(grid);
        QCOMPARE(grid->cellAt(3, 1)->text(QAccessible::Description), QString("new"));
        QCOMPARE(grid->cellAt(1, 1)->text(QAccessible::Description), QString("closed"));
        QVERIFY(grid->cellAt(2, 1)->text(QAccessible::Description).isEmpty());

        // Find and the exports leave closed rows out.
        QCOMPARE(exportedLocals(), QStringList({"0.0.0.0:http", "10.0.0.5:<50001>", "10.0.0.5:<50002>"}));
        select(0);
        QVERIFY(!FindInGrid(QStringLiteral("50000"), Grid(w)));
        QVERIFY(!FindInGrid(QStringLiteral("mdns"), Grid(w)));
        QVERIFY(!FindInGrid(QStringLiteral("closed"), Grid(w)));
        QVERIFY(FindInGrid(QStringLiteral("curl"), Grid(w)));
        QCOMPARE(Grid(w)->currentIndex().row(), 2);

        // Sorting takes the marks along.
        w->DBGFDMemIpConnsListTitleClick(3); // State ascending
        QCOMPARE(Model(w)->text(0, 3), QString("closed"));
        QCOMPARE(Model(w)->rowChange(0), RowChange::Closed);

        w->doIpConnUpdateClick(); // C: the same endpoints: the closed rows are gone, nothing is marked
        QCOMPARE(shown(), QStringList({"- 0.0.0.0:http listening", "- 10.0.0.5:<50001> established",
                                       "- 10.0.0.5:<50002> established"}));
        QCOMPARE(w->statusPanelText(2), QString("3 endpoints, 0 new, 0 closed"));

        // After a change of selectors nothing is marked.
        Part<QComboBox>(w, "IpFamily")->setCurrentIndex(3); // Only IPv4
        setTables({curl(50003)});
        w->doIpConnUpdateClick();
        QCOMPARE(w->statusPanelText(2), QString("2 endpoints, 0 new, 0 closed"));
        Part<QComboBox>(w, "IpFamily")->setCurrentIndex(1); // Prefer IPv4 asks for the same family
        setTables({curl(50004)});
        w->doIpConnUpdateClick();
        QCOMPARE(w->statusPanelText(2), QString("2 endpoints, 1 new, 1 closed"));
        setTables({curl(50004)}, {});
        w->doIpConnUpdateClick();
        QCOMPARE(w->statusPanelText(2), QString("1 endpoint, 0 new, 1 closed"));
        Part<QAction>(w, "HighlightChanges")->setChecked(false);
        QCOMPARE(w->statusPanelText(2), QString("1 endpoint"));
    }

    void processCommandsRefusedOnClosedRows()
    {
        setTables({curl(50000), curl(50001)});
        w->doIpConnUpdateClick();
        setTables({curl(50001)});
        w->doIpConnUpdateClick();
        QCOMPARE(Model(w)->rowChange(0), RowChange::Closed);
        select(0);
        emit Grid(w)->customContextMenuRequested(QPoint(-1, -1)); // the menu opens for the row
        Part<QMenu>(w, "PopupMenu1")->close();
        for (QAction* a : {Part<QAction>(w, "KillProcess"), Part<QAction>(w, "KillProcessTree"), Part<QAction>(w, "OpenProcessLocation"), Part<QAction>(w, "CopyProcessPath"), Part<QAction>(w, "DisconnectRemoteIP"), Part<QAction>(w, "DisconnectProcess")})
            QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
        QVERIFY(Part<QAction>(w, "GetHostName")->isEnabled()); // the address commands stay
        QVERIFY(w->CheckIP(w->selectedRow()));
        QCOMPARE(w->selectedRow().address, QString("203.0.113.7"));

        // Reached another way (a shortcut), each command says why it does nothing.
        for (auto command : {&TFrmLinkwatchT::KillProcessClick, &TFrmLinkwatchT::KillProcessTreeClick, &TFrmLinkwatchT::OpenProcessLocationClick,
                             &TFrmLinkwatchT::CopyProcessPathClick, &TFrmLinkwatchT::DisconnectRemoteIPClick, &TFrmLinkwatchT::DisconnectProcessClick}) {
            seam->messages.clear();
            (w->*command)();
            QCOMPARE(seam->messages.size(), 1);
            QCOMPARE(seam->messages[0].first, MsgKind::Information);
            QVERIFY(seam->messages[0].second.contains("closed"));
        }
        QVERIFY(seam->clipboard.isEmpty());
        QVERIFY(seam->shownInFileManager.isEmpty());

        select(1); // moving to an open row enables them again, menu or not
        QVERIFY(Part<QAction>(w, "KillProcess")->isEnabled());
        QVERIFY(Part<QAction>(w, "DisconnectProcess")->isEnabled());
        select(0);
        QVERIFY(!Part<QAction>(w, "KillProcess")->isEnabled());
    }

    void highlightChangesOffIsTheTableAsBefore()
    {
        setTables({curl(50000), curl(50001)});
        w->doIpConnUpdateClick();
        setTables({curl(50001), curl(50002)});
        w->doIpConnUpdateClick();
        QCOMPARE(Model(w)->recordCount(), 4);

        Part<QAction>(w, "HighlightChanges")->setChecked(false);
        QCOMPARE(QSettings().value("HighlightChanges").toBool(), false);
        QCOMPARE(shown(),
                 QStringList({"- 10.0.0.5:<50001> established", "- 10.0.0.5:<50002> established", "- 0.0.0.0:mdns "}));
        QCOMPARE(w->statusPanelText(2), QString("3 endpoints"));
        setTables({curl(50003)});
        w->doIpConnUpdateClick();
        QCOMPARE(shown(), QStringList({"- 10.0.0.5:<50003> established", "- 0.0.0.0:mdns "}));
        QCOMPARE(background(0), QColor(192, 192, 192));

        // The choice is kept; turned on again, the next refresh only sets the baseline.
        TFrmLinkwatchT second(*seam, fakes->platforms(), *clock);
        QVERIFY(!Part<QAction>(&second, "HighlightChanges")->isChecked());
        Part<QAction>(w, "HighlightChanges")->setChecked(true);
        QCOMPARE(QSettings().value("HighlightChanges").toBool(), true);
        setTables({curl(50004)});
        w->doIpConnUpdateClick();
        QCOMPARE(w->statusPanelText(2), QString("2 endpoints, 0 new, 0 closed"));
    }

    void shortConnectionsWhileTheTimedRefreshRuns()
    {
        setTables({listening(), curl(50000)});
        w->doIpConnUpdateClick();
        QVERIFY(!listener->isListening()); // only while the timed refresh runs
        w->doIpConnStartClick();
        QVERIFY(listener->isListening());
        listener->queued = {FakeSockDestroyListener::socket("10.0.0.5", 80, "198.51.100.4", 61000),
                            FakeSockDestroyListener::socket("10.0.0.5", 40001, "192.0.2.1", 25)};
        w->CommonTimerTimer();
        QCOMPARE(shown(),
                 QStringList({"- 0.0.0.0:http listening", "closed 10.0.0.5:http closed",
                              "closed 10.0.0.5:<40001> closed", "- 10.0.0.5:<50000> established", "- 0.0.0.0:mdns "}));
        QCOMPARE(Model(w)->text(1, 4), QString("10:nginx")); // came through the listener of nginx
        QCOMPARE(Model(w)->text(2, 4), QString());           // nobody saw who held it
        QCOMPARE(w->statusPanelText(2), QString("3 endpoints, 0 new, 2 closed"));
        w->doIpConnStopClick();
        QVERIFY(!listener->isListening());
    }

    void withoutTheRightShortConnectionsAreNotShownSaidOnce()
    {
        listener->startError = EPERM;
        setTables({curl(50000)});
        w->doIpConnStartClick();
        w->CommonTimerTimer();
        QCOMPARE(w->statusPanelText(2),
                 QString("2 endpoints, 0 new, 0 closed; short connections are not shown (needs CAP_NET_ADMIN)"));
        clock->advance(10000);
        w->CommonTimerTimer();
        QCOMPARE(w->statusPanelText(2), QString("2 endpoints, 0 new, 0 closed"));
        w->doIpConnStopClick();
        w->doIpConnStartClick();
        clock->advance(10000);
        w->CommonTimerTimer();
        QCOMPARE(w->statusPanelText(2), QString("2 endpoints, 0 new, 0 closed"));
        QVERIFY(seam->messages.isEmpty());
    }

    void backgroundRefreshesMarkChangesAsInOneGo()
    {
        w->setBackgroundRefresh(true);
        QSemaphore gate;
        fake->beforeTable = [&] { gate.acquire(); };
        QSignalSpy ended(w, &TFrmLinkwatchT::refreshEnded);
        auto refresh = [&](int count) {
            w->doIpConnUpdateClick();
            gate.release(4);
            QTRY_COMPARE(ended.count(), count);
        };
        setTables({listening(), curl(50000)});
        refresh(1);
        setTables({listening(), curl(50001)});
        refresh(2);
        QCOMPARE(shown(), QStringList({"- 0.0.0.0:http listening", "closed 10.0.0.5:<50000> closed",
                                       "new 10.0.0.5:<50001> established", "- 0.0.0.0:mdns "}));
        QCOMPARE(w->statusPanelText(2), QString("3 endpoints, 1 new, 1 closed"));

        // Short connections ended while the snapshot is taken still come with it, as in a refresh in one go.
        w->doIpConnStartClick();
        fake->beforeTable = [&] {
            gate.acquire();
            listener->queued = {FakeSockDestroyListener::socket("10.0.0.5", 40001, "192.0.2.1", 25)};
        };
        refresh(3);
        QVERIFY(shown().contains("closed 10.0.0.5:<40001> closed"));
        w->doIpConnStopClick();

        // The switch moved off and on while a refresh compared: the comparison starts afresh with its snapshot.
        fake->beforeTable = [&] { gate.acquire(); };
        setTables({curl(50002)});
        w->doIpConnUpdateClick();
        Part<QAction>(w, "HighlightChanges")->setChecked(false);
        Part<QAction>(w, "HighlightChanges")->setChecked(true);
        gate.release(4);
        QTRY_COMPARE(ended.count(), 4);
        QCOMPARE(shown(), QStringList({"- 10.0.0.5:<50002> established", "- 0.0.0.0:mdns "}));
        QCOMPARE(w->statusPanelText(2), QString("2 endpoints, 0 new, 0 closed"));

        // Switched off while it ran: plain rows.
        setTables({curl(50003)});
        w->doIpConnUpdateClick();
        Part<QAction>(w, "HighlightChanges")->setChecked(false);
        gate.release(4);
        QTRY_COMPARE(ended.count(), 5);
        QCOMPARE(shown(), QStringList({"- 10.0.0.5:<50003> established", "- 0.0.0.0:mdns "}));
        QCOMPARE(w->statusPanelText(2), QString("2 endpoints"));
    }

    void filterRows_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("locals");
        const QString l80 = "0.0.0.0:http", c0 = "10.0.0.5:<50000>", v6 = "::1:http-alt", m = "0.0.0.0:mdns";
        QTest::newRow("empty") << "" << QStringList({l80, c0, v6, m});
        QTest::newRow("blanks only") << "   " << QStringList({l80, c0, v6, m});
        QTest::newRow("one word") << "curl" << QStringList({c0});
        QTest::newRow("capitals") << "LISTENING" << QStringList({l80, v6});
        QTest::newRow("two words") << "listening tcp6" << QStringList({v6});
        QTest::newRow("minus word") << "-tcp" << QStringList({m});
        QTest::newRow("word and minus word") << "0.0.0.0 -udp" << QStringList({l80});
        QTest::newRow("lone minus") << "curl -" << QStringList({c0});
        QTest::newRow("no match") << "nothing-here" << QStringList();
        QTest::newRow("not across cells") << "tcp10.0" << QStringList();
    }
    void filterRows()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, locals);
        setTables({listening(), curl(50000)});
        fake->tables[EndpointTable::Tcp6] = {FakeConnPlatform::endpoint("::1", 8080, "::", 0, 2, 13)};
        w->doIpConnUpdateClick();
        Part<QLineEdit>(w, "EdFilter")->setText(filter);
        QStringList got;
        for (int r = 0; r < Model(w)->recordCount(); ++r)
            got << Model(w)->text(r, 1);
        QCOMPARE(got, locals);
    }

    void filterMatchesAlikeWithAndWithoutNonAsciiCells()
    {
        // A table all in ASCII is matched in bytes, one with any other character in full text: the same way.
        for (const bool other : {false, true}) {
            MonitorTableModel model;
            model.defineFields({{"Proto", 10}, {"Process Id and Name", 10}});
            model.appendRow({"TCP", other ? QString("7:Café") : QString("7:Cafe")});
            model.appendRow({"UDP", "8:curl"});
            const struct
            {
                QString filter;
                int ascii, nonAscii; // rows shown
            } cases[] = {{"cafe", 1, 0}, {"CAF", 1, 1}, {"café", 0, 1}, {"CAFÉ", 0, 1},
                         {"-é", 2, 1},   {"-caf curl", 1, 1}, {"udp 8:", 1, 1}};
            for (const auto& c : cases) {
                model.setRowFilter(c.filter);
                QVERIFY2(model.recordCount() == (other ? c.nonAscii : c.ascii),
                         qPrintable(QString("%1 with%2 other characters").arg(c.filter, other ? "" : "out")));
            }
            // Rows appended under a filter are matched as they come.
            model.setRowFilter("curl");
            model.appendRow({"TCP", "9:CURL"});
            QCOMPARE(model.recordCount(), 2);
        }
    }

    void filterSurvivesRefreshSortingAndExports()
    {
        QCOMPARE(Part<QLineEdit>(w, "EdFilter")->accessibleName(), QString("Filter:"));
        setTables({curl(50000), curl(50001), listening()});
        w->doIpConnUpdateClick();
        select(1);
        QTest::keyClicks(Part<QLineEdit>(w, "EdFilter"), "Curl");
        QCOMPARE(Model(w)->recordCount(), 2);
        QCOMPARE(Grid(w)->currentIndex().row(), 1); // the selected row stays selected
        QCOMPARE(Model(w)->text(1, 1), QString("10.0.0.5:<50001>"));

        w->DBGFDMemIpConnsListTitleClick(1);
        w->DBGFDMemIpConnsListTitleClick(1); // descending
        QCOMPARE(Model(w)->text(0, 1), QString("10.0.0.5:<50001>"));
        QCOMPARE(Grid(w)->currentIndex().row(), 0);

        setTables({curl(50001), curl(50002), listening()});
        w->doIpConnUpdateClick(); // the filter holds across the refresh, closed rows included
        QCOMPARE(shown(), QStringList({"closed 10.0.0.5:<50000> closed", "- 10.0.0.5:<50001> established",
                                       "new 10.0.0.5:<50002> established"}));
        QCOMPARE(exportedLocals(), QStringList({"10.0.0.5:<50001>", "10.0.0.5:<50002>"}));
        Part<QLineEdit>(w, "EdFilter")->setText("nothing-here");
        QCOMPARE(Model(w)->recordCount(), 0);
        seam->fileDialogProposals.clear();
        w->SBExportJSONClick(); // no rows shown: nothing to export
        QVERIFY(seam->fileDialogProposals.isEmpty());

        QTest::keyClick(Part<QLineEdit>(w, "EdFilter"), Qt::Key_Escape);
        QCOMPARE(Part<QLineEdit>(w, "EdFilter")->text(), QString());
        QCOMPARE(Model(w)->recordCount(), 5);
    }
};

QTEST_MAIN(TestLiveView)
#include "tst_liveview.moc"
