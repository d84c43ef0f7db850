// The optional traffic columns of the main table (hidden by default, chosen and remembered, human units with
// exact tooltips, numeric sorting with empty cells last, aligned with their rows through filter, sort, live view
// and background refreshes, exports unchanged) and the graph of the connection chosen in the table.
#include "CommonFunctions.h"
#include "ConnectionRates.h"
#include "GridTools.h"
#include "MonitorGrid.h"
#include "MonitorTableModel.h"
#include "TFrmLinkwatchT.h"
#include "TrafficDock.h"
#include "gui/WindowFixture.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QAction>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

namespace {

RawEndpoint tcp(uint16_t port, uint32_t pid, uint64_t sent, uint64_t received, uint32_t rttUs = 0)
{
    RawEndpoint r = FakeConnPlatform::endpoint("10.0.0.5", port, "203.0.113.7", 443, 5, pid);
    r.socketId = port;
    TcpTraffic& t = r.traffic.edit();
    t.fields = TcpTraffic::HasBytes | TcpTraffic::HasRtt | TcpTraffic::HasRetransmits;
    t.bytesSent = sent;
    t.bytesReceived = received;
    t.rttUs = rttUs;
    t.rttVarUs = rttUs / 4;
    t.retransmits = port % 7;
    return r;
}

RawEndpoint udp(uint16_t port)
{
    return FakeConnPlatform::endpoint("0.0.0.0", port, "0.0.0.0", 0, 0, 12);
}

// A row's figures as the model keeps them.
RowTraffic figures(uint64_t sent, double sendRate, uint32_t fields = TcpTraffic::HasBytes)
{
    RowTraffic t;
    t.socketId = 1;
    t.sent = sent;
    t.sendRate = sendRate;
    t.receiveRate = sendRate;
    t.fields = fields;
    return t;
}

} // namespace

class TestTrafficColumns : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir* home = nullptr;
    std::optional<WindowFixture> fx;
    FakeSeam* seam = nullptr;
    FakeClock* clock = nullptr;
    FakePlatforms* fakes = nullptr;
    TFrmLinkwatchT* w = nullptr;

    void setTables(std::vector<RawEndpoint> tcpRows, std::vector<RawEndpoint> udpRows = {udp(40001)})
    {
        fakes->conns.tables[EndpointTable::Tcp4] = std::move(tcpRows);
        fakes->conns.tables[EndpointTable::Udp4] = std::move(udpRows);
    }
    void newWindow()
    {
        w = fx->makeWindow();
        w->show();
    }
    void refresh()
    {
        w->doIpConnUpdateClick();
        clock->advance(2000);
    }
    int column(TrafficColumn c) const { return Model(w)->trafficColumnIndex(c); }
    QAction* choice(TrafficColumn c) const
    {
        static const char* const names[kTrafficColumnCount] = {"TrafficColumnSent",        "TrafficColumnReceived",
                                                               "TrafficColumnSendRate",    "TrafficColumnReceiveRate",
                                                               "TrafficColumnRtt",         "TrafficColumnRetransmits"};
        return Part<QAction>(w, names[int(c)]);
    }
    bool hidden(TrafficColumn c) const { return Grid(w)->isColumnHidden(column(c)); }
    void showAllColumns()
    {
        for (int c = 0; c < kTrafficColumnCount; ++c)
            choice(TrafficColumn(c))->setChecked(true);
    }
    QString cell(int row, int col, int role = Qt::DisplayRole) const
    {
        return Model(w)->index(row, col).data(role).toString();
    }
    // Per shown row: the local port and the row's "Send rate" text.
    QStringList portsAndRates() const
    {
        QStringList out;
        for (int r = 0; r < Model(w)->recordCount(); ++r)
            out << Model(w)->text(r, 1).section(QLatin1Char(':'), -1) + QLatin1Char(' ') +
                       cell(r, column(TrafficColumn::SendRate));
        return out;
    }
    // Whether every open TCP row's figures belong to its socket (the fake's identity is the local port).
    bool figuresFollowTheirRows() const
    {
        for (int r = 0; r < Model(w)->recordCount(); ++r) {
            const RowTraffic* t = Model(w)->traffic(r);
            if (!t)
                return false;
            const bool tcpRow = Model(w)->text(r, 0) == QLatin1String("TCP");
            if (Model(w)->isClosedRow(r) || !tcpRow) {
                if (!tcpRow && t->fields != 0)
                    return false;
                continue;
            }
            if (!Model(w)->text(r, 1).contains(QString::number(t->socketId)))
                return false;
        }
        return true;
    }
    int rowOfPort(const QString& port) const
    {
        for (int r = 0; r < Model(w)->recordCount(); ++r)
            if (Model(w)->text(r, 1).contains(port))
                return r;
        return -1;
    }
    QByteArray exportBytes(bool json)
    {
        const QString path = home->filePath(json ? QStringLiteral("JSON/out.JSON") : QStringLiteral("HTML/out.html"));
        QFile::remove(path);
        seam->nextFileNames << path;
        if (json)
            w->SBExportJSONClick();
        else
            w->SBHtmlClick();
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("linkwatch"));
        QCoreApplication::setApplicationName(QStringLiteral("linkwatch"));
    }
    void init()
    {
        InitFormatSettings();
        QSettings().setValue(QStringLiteral("HighlightChanges"), false);
        fx.emplace();
        home = &fx->home;
        seam = &fx->seam;
        clock = &fx->clock;
        fakes = &fx->fakes;
        fakes->conns.paths = {{11, "/usr/bin/curl"}, {12, "/usr/sbin/avahi-daemon"}, {13, "/usr/bin/python3"}};
        newWindow();
    }
    void cleanup()
    {
        w = nullptr;
        fx.reset();
    }

    void cellTextsTipsAndSortValues()
    {
        const uint32_t all = TcpTraffic::HasBytes | TcpTraffic::HasRtt | TcpTraffic::HasRetransmits;
        RowTraffic rtt = figures(0, -1, all);
        rtt.rttUs = 12345;
        rtt.rttVarUs = 678;
        rtt.retransmits = 3;
        const struct
        {
            RowTraffic t;
            TrafficColumn column;
            const char* text;
            const char* tip;
        } cases[] = {
            {figures(999, -1), TrafficColumn::Sent, "999 B", "999 bytes"},
            {figures(1500, -1), TrafficColumn::Sent, "1.50 kB", "1500 bytes"},
            {figures(2345678901, -1), TrafficColumn::Sent, "2.35 GB", "2345678901 bytes"},
            {figures(0, 2500), TrafficColumn::SendRate, "2.50 kB/s", "2500.0 bytes per second"},
            {figures(0, 0), TrafficColumn::ReceiveRate, "0 B/s", "0.0 bytes per second"},
            {figures(0, -1), TrafficColumn::SendRate, "", ""}, // first sight: no rate yet
            {rtt, TrafficColumn::Rtt, "12.3 ms", "12345 microseconds, variation 678 microseconds"},
            {rtt, TrafficColumn::Retransmits, "3", "3 segments retransmitted"},
            {figures(10, 5), TrafficColumn::Rtt, "", ""},      // a figure the kernel did not give
            {figures(10, 5, all), TrafficColumn::Rtt, "", ""}, // never measured: a listener's RTT is 0
            {figures(10, 5, 0), TrafficColumn::Sent, "", ""},  // UDP: no figures at all
        };
        for (const auto& c : cases) {
            const QString what = TrafficColumnTitle(c.column) + QStringLiteral(" of ") + QString::number(c.t.sent);
            QCOMPARE(c.t.text(c.column), QString::fromUtf8(c.text));
            QCOMPARE(c.t.tip(c.column), QString::fromUtf8(c.tip));
            QVERIFY2(c.t.has(c.column) == (*c.text != 0), qPrintable(what));
        }
    }

    void hiddenByDefaultChosenFromBothMenusAndRemembered()
    {
        new QAbstractItemModelTester(Model(w), QAbstractItemModelTester::FailureReportingMode::QtTest, w);
        MonitorTableModel* m = Model(w);
        QCOMPARE(m->fieldCount(), 6);
        QCOMPARE(m->columnCount(), 12);
        for (int c = 0; c < kTrafficColumnCount; ++c) {
            QVERIFY(hidden(TrafficColumn(c)));
            QCOMPARE(m->headerData(column(TrafficColumn(c)), Qt::Horizontal).toString(),
                     choice(TrafficColumn(c))->text());
        }
        QVERIFY(!fakes->conns.trafficWanted());
        // Both menus hold the same choices, and the row menu (reached by keyboard) holds them under a named entry.
        auto* titleMenu = w->findChild<QMenu*>(QStringLiteral("TitleMenu"));
        QVERIFY(titleMenu);
        QVERIFY(titleMenu->actions().contains(choice(TrafficColumn::Rtt)));
        QVERIFY(Part<QMenu>(w, "PopupMenu1")->actions().contains(Part<QMenu>(w, "TrafficColumnsMenu")->menuAction()));
        QCOMPARE(Part<QMenu>(w, "TrafficColumnsMenu")->title(), QString("Traffic Columns"));
        QCOMPARE(Part<QMenu>(w, "TrafficColumnsMenu")->actions().size(), kTrafficColumnCount);
        QCOMPARE(choice(TrafficColumn::ReceiveRate)->objectName(), QString("TrafficColumnReceiveRate"));

        setTables({tcp(50000, 11, 100, 200)});
        refresh();
        QVERIFY(hidden(TrafficColumn::Sent));
        QVERIFY(!m->traffic(0)); // not asked for: no figures kept

        choice(TrafficColumn::SendRate)->setChecked(true);
        QVERIFY(!hidden(TrafficColumn::SendRate));
        QVERIFY(hidden(TrafficColumn::Sent));
        QVERIFY(fakes->conns.trafficWanted());
        QVERIFY(Grid(w)->columnWidth(column(TrafficColumn::SendRate)) >=
                Grid(w)->horizontalHeader()->sectionSizeHint(column(TrafficColumn::SendRate)));
        refresh();
        QVERIFY(!hidden(TrafficColumn::SendRate)); // a refresh keeps the choice
        QCOMPARE(cell(0, column(TrafficColumn::Sent)), QString("100 B"));

        newWindow();
        QVERIFY(choice(TrafficColumn::SendRate)->isChecked());
        QVERIFY(!hidden(TrafficColumn::SendRate));
        QVERIFY(hidden(TrafficColumn::Received));
        QVERIFY(fakes->conns.trafficWanted());

        // Wanted while the dock or any column shows figures, and only then.
        Part<QAction>(w, "ShowTraffic")->setChecked(true);
        choice(TrafficColumn::SendRate)->setChecked(false);
        QVERIFY(fakes->conns.trafficWanted());
        Part<QAction>(w, "ShowTraffic")->setChecked(false);
        QVERIFY(!fakes->conns.trafficWanted());
        newWindow();
        QVERIFY(hidden(TrafficColumn::SendRate));
        QVERIFY(!fakes->conns.trafficWanted());
    }

    // Screen readers see the columns shown, no hidden ones, with their titles as column headers; the grid can
    // be given the focus through its interface, and its focused cell is the current one.
    void screenReadersSeeTheShownColumnsAndCanFocusTheGrid()
    {
        setTables({tcp(50000, 11, 100, 200), tcp(50001, 13, 300, 400)});
        refresh();
        QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(Grid(w));
        QVERIFY(grid && grid->tableInterface());
        QCOMPARE(grid->role(), QAccessible::Table);
        QCOMPARE(grid->text(QAccessible::Name), QString("Connections"));
        QAccessibleTableInterface* table = grid->tableInterface();
        const int rows = Model(w)->recordCount();
        QCOMPARE(table->rowCount(), rows);
        QCOMPARE(table->columnCount(), 6);
        QCOMPARE(grid->childCount(), (rows + 1) * 6);

        choice(TrafficColumn::Received)->setChecked(true);
        QCOMPARE(table->columnCount(), 7);
        QCOMPARE(grid->childCount(), (rows + 1) * 7);
        QAccessibleInterface* received = table->cellAt(0, 6);
        QVERIFY(received && received->tableCellInterface());
        QCOMPARE(received->text(QAccessible::Name), cell(0, column(TrafficColumn::Received)));
        QCOMPARE(received->tableCellInterface()->columnIndex(), 6);
        QCOMPARE(received->tableCellInterface()->columnHeaderCells().value(0)->text(QAccessible::Name), QString("Received"));
        QCOMPARE(grid->indexOfChild(received), 7 + 6);
        QCOMPARE(grid->child(7 + 6), received);
        QCOMPARE(grid->child(3)->text(QAccessible::Name), QString("State")); // the title row comes first
        QCOMPARE(table->columnDescription(6), QString("Received"));

        QVERIFY(!Grid(w)->hasFocus());
        QAccessibleActionInterface* actions = grid->actionInterface();
        QVERIFY(actions && actions->actionNames().contains(QAccessibleActionInterface::setFocusAction()));
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        actions->doAction(QAccessibleActionInterface::setFocusAction());
        QTRY_VERIFY(Grid(w)->hasFocus());
        Grid(w)->setCurrentIndex(Model(w)->index(1, 2));
        QAccessibleInterface* focused = grid->focusChild();
        QVERIFY(focused);
        QVERIFY(focused->state().focused);
        QCOMPARE(focused->text(QAccessible::Name), Model(w)->text(1, 2));
    }

    // A mouse click on an entry of the row menu's "Traffic Columns" submenu shows its column, as the keyboard does.
    void aClickInTheSubmenuChoosesTheColumn()
    {
        setTables({tcp(50000, 11, 100, 200)});
        refresh();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        auto* rowMenu = Part<QMenu>(w, "PopupMenu1");
        auto* submenu = Part<QMenu>(w, "TrafficColumnsMenu");
        const QRect cellRect = Grid(w)->visualRect(Model(w)->index(0, 1));
        emit Grid(w)->customContextMenuRequested(cellRect.center());
        QTRY_VERIFY(rowMenu->isVisible());
        const QRect entry = rowMenu->actionGeometry(submenu->menuAction());
        QTest::mouseMove(rowMenu, entry.center());
        QTest::mouseClick(rowMenu, Qt::LeftButton, {}, entry.center());
        QTRY_VERIFY(submenu->isVisible());
        QAction* rtt = choice(TrafficColumn::Rtt);
        const QPoint at = submenu->actionGeometry(rtt).center();
        QTest::mouseMove(submenu, at);
        QTest::mouseClick(submenu, Qt::LeftButton, {}, at);
        QTRY_VERIFY(rtt->isChecked());
        QVERIFY(!hidden(TrafficColumn::Rtt));
    }

    // On a wide window the last shown column takes the room the others leave; each keeps its own width.
    void lastShownColumnTakesTheRoom()
    {
        setTables({tcp(50000, 11, 100, 200)});
        w->resize(1800, 600);
        refresh();
        QCoreApplication::processEvents();
        auto widthOfShown = [&] {
            int sum = 0;
            for (int c = 0; c < Model(w)->columnCount(); ++c)
                if (!Grid(w)->isColumnHidden(c))
                    sum += Grid(w)->columnWidth(c);
            return sum;
        };
        QCOMPARE(widthOfShown(), Grid(w)->viewport()->width());
        const int created = Model(w)->fieldIndex("Created");
        const int ownWidth = Grid(w)->naturalWidth(created);
        QVERIFY(Grid(w)->columnWidth(created) > ownWidth);
        choice(TrafficColumn::Sent)->setChecked(true); // now the last one
        QCOMPARE(Grid(w)->columnWidth(created), ownWidth);
        QCOMPARE(widthOfShown(), Grid(w)->viewport()->width());
        w->resize(500, 600); // narrow: no column is squeezed below its own width
        QCoreApplication::processEvents();
        QCOMPARE(Grid(w)->columnWidth(column(TrafficColumn::Sent)), Grid(w)->naturalWidth(column(TrafficColumn::Sent)));
    }

    void numericSortWithEmptyCellsLastAndRowsKeptTogether()
    {
        showAllColumns();
        setTables({tcp(50000, 11, 1000, 0), tcp(50001, 11, 7000, 0), tcp(50002, 13, 500, 0)}, {udp(40001), udp(40002)});
        refresh();
        QCOMPARE(cell(0, column(TrafficColumn::Sent)), QString("1.00 kB"));
        QCOMPARE(cell(0, column(TrafficColumn::Sent), Qt::ToolTipRole), QString("1000 bytes"));
        QCOMPARE(cell(0, column(TrafficColumn::SendRate)), QString()); // first sight
        setTables({tcp(50000, 11, 3000, 0), tcp(50001, 11, 7000, 0), tcp(50002, 13, 1500, 0), tcp(50003, 13, 0, 0)},
                  {udp(40001), udp(40002)});
        refresh();
        QCOMPARE(portsAndRates(), QStringList({"<50000> 1.00 kB/s", "<50001> 0 B/s", "<50002> 500 B/s", "<50003> ",
                                               "<40001> ", "<40002> "}));
        const int udpRow = rowOfPort("<40002>");
        QCOMPARE(cell(udpRow, column(TrafficColumn::Sent)), QString()); // UDP has no figures
        QVERIFY(!Model(w)->index(udpRow, column(TrafficColumn::Sent))
                     .data(MonitorTableModel::SortRole)
                     .isValid());

        // By number, not by text ("500 B/s" sorts after "1.00 kB/s" as text); rows without a rate last in table order.
        w->DBGFDMemIpConnsListTitleClick(column(TrafficColumn::SendRate));
        QCOMPARE(Model(w)->columnTitle(column(TrafficColumn::SendRate)), QString("Send rate ↑"));
        QCOMPARE(portsAndRates(), QStringList({"<50001> 0 B/s", "<50002> 500 B/s", "<50000> 1.00 kB/s", "<50003> ",
                                               "<40001> ", "<40002> "}));
        w->DBGFDMemIpConnsListTitleClick(column(TrafficColumn::SendRate));
        QCOMPARE(portsAndRates(), QStringList({"<50000> 1.00 kB/s", "<50002> 500 B/s", "<50001> 0 B/s", "<50003> ",
                                               "<40001> ", "<40002> "}));
        QVERIFY(figuresFollowTheirRows());
        // A field keeps its place and meaning; sorting on it carries the figures along.
        w->DBGFDMemIpConnsListTitleClick(Model(w)->fieldIndex("Local IP and Port"));
        QCOMPARE(Model(w)->columnTitle(column(TrafficColumn::SendRate)), QString("Send rate"));
        QVERIFY(figuresFollowTheirRows());
        Grid(w)->setCurrentIndex(Model(w)->index(rowOfPort("<50002>"), 0));
        QCOMPARE(w->selectedField(4), QString("13:python3"));

        // The filter looks at the text fields; the rows it leaves keep their own figures.
        Part<QLineEdit>(w, "EdFilter")->setText("python3");
        QCOMPARE(portsAndRates(), QStringList({"<50002> 500 B/s", "<50003> "}));
        QVERIFY(figuresFollowTheirRows());
        Part<QLineEdit>(w, "EdFilter")->clear();

        // Find looks at the columns shown, never at hidden ones.
        Grid(w)->setCurrentIndex(Model(w)->index(0, 0));
        FLastFoundColumn = -1;
        QVERIFY(FindInGrid("500 b/s", Grid(w)));
        QCOMPARE(Grid(w)->currentIndex().column(), column(TrafficColumn::SendRate));
        choice(TrafficColumn::SendRate)->setChecked(false);
        choice(TrafficColumn::ReceiveRate)->setChecked(false);
        FLastFoundColumn = -1;
        QVERIFY(!FindInGrid("b/s", Grid(w)));
    }

    void figuresStayWithTheirRowsInTheLiveViewAndInTheBackground_data()
    {
        QTest::addColumn<bool>("background");
        QTest::addColumn<bool>("highlight");
        QTest::newRow("in the call") << false << false;
        QTest::newRow("in the call, live view") << false << true;
        QTest::newRow("background") << true << false;
        QTest::newRow("background, live view") << true << true;
    }
    void figuresStayWithTheirRowsInTheLiveViewAndInTheBackground()
    {
        QFETCH(bool, background);
        QFETCH(bool, highlight);
        Part<QAction>(w, "HighlightChanges")->setChecked(highlight);
        w->setBackgroundRefresh(background);
        showAllColumns();
        QSignalSpy ended(w, &TFrmLinkwatchT::refreshEnded);
        auto step = [&] {
            const int before = int(ended.size());
            w->doIpConnUpdateClick();
            QTRY_COMPARE(int(ended.size()), before + 1);
            clock->advance(2000);
        };
        setTables({tcp(50000, 11, 1000, 0), tcp(50001, 11, 4000, 0), tcp(50002, 13, 500, 0)});
        step();
        setTables({tcp(50000, 11, 3000, 0), tcp(50002, 13, 900, 0), tcp(50004, 13, 0, 0)});
        step();
        QVERIFY(figuresFollowTheirRows());
        const int closed = rowOfPort("<50001>");
        QCOMPARE(closed >= 0, highlight); // the gone connection stays one refresh as a closed row
        if (highlight) {
            QVERIFY(Model(w)->isClosedRow(closed));
            QCOMPARE(cell(closed, column(TrafficColumn::Sent)), QString("4.00 kB")); // its last counts
            QCOMPARE(cell(closed, column(TrafficColumn::SendRate)), QString());      // no rate: it is gone
        }
        QCOMPARE(cell(rowOfPort("<50000>"), column(TrafficColumn::SendRate)), QString("1.00 kB/s"));
        QCOMPARE(cell(rowOfPort("<50002>"), column(TrafficColumn::SendRate)), QString("200 B/s"));
        Part<QAction>(w, "HighlightChanges")->setChecked(false); // drops the closed rows and the marks
        QVERIFY(figuresFollowTheirRows());
        QCOMPARE(rowOfPort("<50001>"), -1);
        QCOMPARE(cell(rowOfPort("<50002>"), column(TrafficColumn::SendRate)), QString("200 B/s"));
    }

    void exportsAreTheSameWhateverColumnsAreShown()
    {
        setTables({tcp(50000, 11, 1000, 20), tcp(50001, 13, 5, 0)});
        refresh();
        const QByteArray json = exportBytes(true), html = exportBytes(false);
        QVERIFY(json.contains("50000"));
        QVERIFY(html.contains("50000"));
        showAllColumns();
        refresh();
        refresh();
        QCOMPARE(cell(0, column(TrafficColumn::Sent)), QString("1.00 kB"));
        QCOMPARE(exportBytes(true), json);
        QCOMPARE(exportBytes(false), html);
    }

    void connectionHistoryIsBoundedAndForgetsGoneSockets()
    {
        ConnectionRates rates;
        auto row = [](uint64_t id, double send, double receive = 0) {
            RowTraffic t = figures(0, send);
            t.socketId = id;
            t.receiveRate = receive;
            return t;
        };
        qint64 now = 0;
        rates.update({row(1, -1), row(2, -1)}, now); // first sight: known, no rate yet
        QVERIFY(rates.knows(1));
        QVERIFY(rates.samples(1).empty());
        now += 2000;
        rates.update({row(1, 100, 50), row(2, 0)}, now);
        now += 2000;
        rates.update({row(1, 0), row(2, 0)}, now);
        // An idle refresh reads as zero; an idle connection holds no samples.
        const std::deque<RateSample> one = rates.samples(1);
        QCOMPARE(one.size(), size_t(2));
        QCOMPARE(one[0].send, 100.0);
        QCOMPARE(one[0].receive, 50.0);
        QCOMPARE(one[1].send, 0.0);
        QCOMPARE(rates.samples(2).size(), size_t(2));
        QCOMPARE(rates.storedSampleCount(), size_t(1));

        // A socket missing from a refresh is forgotten; UDP rows (no figures) are never kept.
        RowTraffic udpRow;
        now += 2000;
        rates.update({row(1, 10), udpRow}, now);
        QVERIFY(!rates.knows(2));
        QCOMPARE(rates.connectionCount(), size_t(1));

        // Bounded by age at 2 s per refresh (the span), and by count at 100 ms per refresh.
        for (int i = 0; i < 1000; ++i)
            rates.update({row(1, 1 + i)}, now += 2000);
        QCOMPARE(rates.samples(1).size(), size_t(ConnectionRates::kSpanMs / 2000 + 1));
        QVERIFY(now - rates.samples(1).front().ms <= ConnectionRates::kSpanMs);
        for (int i = 0; i < 1000; ++i)
            rates.update({row(1, 1 + i)}, now += 100);
        QCOMPARE(rates.samples(1).size(), ConnectionRates::kMaxSamples);
        QCOMPARE(rates.storedSampleCount(), ConnectionRates::kMaxSamples);
        QCOMPARE(rates.samples(1).back().send, 1000.0);
    }

    void graphFollowsTheConnectionTheUserChose()
    {
        Part<QAction>(w, "ShowTraffic")->setChecked(true);
        RateGraph* graph = Part<TrafficDock>(w, "TrafficDock")->graph();
        setTables({tcp(50000, 11, 0, 0), tcp(50001, 13, 0, 0)});
        refresh();
        setTables({tcp(50000, 11, 0, 4000), tcp(50001, 13, 0, 0)});
        refresh();
        const int row = rowOfPort("<50000>");
        Grid(w)->setCurrentIndex(Model(w)->index(row, 2));
        const QString title =
            "TCP " + Model(w)->text(row, 1) + " → " + Model(w)->text(row, 2) + ", 11:curl";
        QCOMPARE(graph->title(), title);
        QCOMPARE(graph->samples().size(), size_t(1));
        QCOMPARE(graph->samples().back().receive, 2000.0);

        // Each refresh selects the first row; the graph stays with the connection chosen.
        setTables({tcp(50000, 11, 0, 4000), tcp(50001, 13, 0, 0)}, {udp(40001)});
        refresh();
        QCOMPARE(graph->title(), title);
        QCOMPARE(graph->samples().size(), size_t(2));
        QCOMPARE(graph->samples().back().receive, 0.0);

        // UDP has nothing to show, and says so.
        Grid(w)->setCurrentIndex(Model(w)->index(rowOfPort("<40001>"), 0));
        QVERIFY2(graph->title().endsWith(": UDP sockets have no traffic figures"), qPrintable(graph->title()));
        QVERIFY(graph->samples().empty());

        // A connection that goes hands the graph back to the machine's total.
        Grid(w)->setCurrentIndex(Model(w)->index(rowOfPort("<50000>"), 0));
        QCOMPARE(graph->title(), title);
        setTables({tcp(50001, 13, 0, 0)});
        refresh();
        QCOMPARE(Part<TrafficDock>(w, "TrafficDock")->shownConnection(), uint64_t(0));
        QCOMPARE(graph->title(), QString("All TCP connections"));
        QVERIFY(!Part<TrafficDock>(w, "TrafficDock")->connectionRates().knows(50000));

        // A click on a process in the dock graphs that process, also when it is the one selected already.
        QTableView* processes = Part<TrafficDock>(w, "TrafficDock")->view();
        const QModelIndex python = processes->model()->index(0, 0);
        QTest::mouseClick(processes->viewport(), Qt::LeftButton, {}, processes->visualRect(python).center());
        QCOMPARE(graph->title(), QString("13:python3"));
        Grid(w)->setCurrentIndex(Model(w)->index(rowOfPort("<50001>"), 1));
        QVERIFY(graph->title().startsWith("TCP 10.0.0.5:<50001>"));
        QTest::mouseClick(processes->viewport(), Qt::LeftButton, {}, processes->visualRect(python).center());
        QCOMPARE(graph->title(), QString("13:python3"));
    }
};

QTEST_MAIN(TestTrafficColumns)
#include "tst_trafficcolumns.moc"
