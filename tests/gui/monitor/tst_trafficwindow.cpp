// Traffic in the window: "Show Traffic" off by default and remembered, the per-process totals with numeric
// sorting and exact tooltips, the rate graph, the status bar's total rate, and exports that stay as they are.
#include "CommonFunctions.h"
#include "MonitorTableModel.h"
#include "TFrmLinkwatchT.h"
#include "TrafficDock.h"
#include "gui/WindowFixture.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

class TestTrafficWindow : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir* home = nullptr;
    std::optional<WindowFixture> fx;
    FakeSeam* seam = nullptr;
    FakeClock* clock = nullptr;
    FakePlatforms* fakes = nullptr;
    TFrmLinkwatchT* w = nullptr;

    static RawEndpoint conn(uint16_t port, uint32_t pid, uint64_t sent, uint64_t received)
    {
        RawEndpoint r = FakeConnPlatform::endpoint("10.0.0.5", port, "203.0.113.7", 443, 5, pid);
        r.socketId = port;
        r.traffic.edit().fields = TcpTraffic::HasBytes | TcpTraffic::HasRtt | TcpTraffic::HasRetransmits;
        r.traffic.edit().bytesSent = sent;
        r.traffic.edit().bytesReceived = received;
        r.traffic.edit().retransmits = 1;
        return r;
    }
    void setTables(std::vector<RawEndpoint> tcp)
    {
        fakes->conns.tables[EndpointTable::Tcp4] = std::move(tcp);
        fakes->conns.tables[EndpointTable::Udp4] = {FakeConnPlatform::endpoint("0.0.0.0", 5353, "0.0.0.0", 0, 0, 12)};
    }
    void newWindow()
    {
        w = fx->makeWindow();
        w->show();
    }
    QString cell(int row, int column, int role = Qt::DisplayRole) const
    {
        const QAbstractItemModel* m = Part<TrafficDock>(w, "TrafficDock")->view()->model();
        return m->index(row, column).data(role).toString();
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

    void offByDefaultAndRemembered()
    {
        QVERIFY(!Part<QAction>(w, "ShowTraffic")->isChecked());
        QVERIFY(!Part<TrafficDock>(w, "TrafficDock")->isVisible());
        QVERIFY(!fakes->conns.trafficWanted());
        setTables({conn(50000, 11, 100, 200)});
        w->doIpConnUpdateClick();
        QCOMPARE(w->statusPanelText(2), QString("2 endpoints, 0 new, 0 closed"));

        Part<QAction>(w, "ShowTraffic")->setChecked(true);
        QVERIFY(Part<TrafficDock>(w, "TrafficDock")->isVisible());
        QVERIFY(fakes->conns.trafficWanted());
        newWindow();
        QVERIFY(Part<QAction>(w, "ShowTraffic")->isChecked());
        QVERIFY(Part<TrafficDock>(w, "TrafficDock")->isVisible());
        Part<QAction>(w, "ShowTraffic")->setChecked(false);
        QVERIFY(!fakes->conns.trafficWanted());
    }

    void totalsPerProcessRatesGraphAndStatusBar()
    {
        Part<QAction>(w, "ShowTraffic")->setChecked(true);
        new QAbstractItemModelTester(Part<TrafficDock>(w, "TrafficDock")->model(), QAbstractItemModelTester::FailureReportingMode::QtTest, w);
        setTables({conn(50000, 11, 1000, 9000), conn(50001, 11, 0, 1000), conn(50002, 13, 500, 0)});
        w->doIpConnUpdateClick();
        QCOMPARE(Part<TrafficDock>(w, "TrafficDock")->model()->rowCount(), 2);
        QVERIFY(w->statusPanelText(2).endsWith("; TCP send -, receive -")); // no rate at first sight
        QVERIFY(Part<TrafficDock>(w, "TrafficDock")->graph()->samples().empty());

        clock->advance(2000);
        setTables({conn(50000, 11, 3000, 2009000), conn(50001, 11, 0, 1000), conn(50002, 13, 1500, 0)});
        w->doIpConnUpdateClick();
        // Sorted by receive rate, highest first: curl received 2,000,000 bytes in 2 s.
        QCOMPARE(cell(0, ProcessTrafficModel::Process), QString("11:curl"));
        QCOMPARE(cell(0, ProcessTrafficModel::Connections), QString("2"));
        QCOMPARE(cell(0, ProcessTrafficModel::Received), QString("2.01 MB"));
        QCOMPARE(cell(0, ProcessTrafficModel::Received, Qt::ToolTipRole), QString("2010000 bytes"));
        QCOMPARE(cell(0, ProcessTrafficModel::ReceiveRate), QString("1.00 MB/s"));
        QCOMPARE(cell(0, ProcessTrafficModel::SendRate), QString("1.00 kB/s"));
        QCOMPARE(cell(1, ProcessTrafficModel::Process), QString("13:python3"));
        QCOMPARE(cell(1, ProcessTrafficModel::SendRate), QString("500 B/s"));
        QVERIFY(w->statusPanelText(2).endsWith("; TCP send 1.50 kB/s, receive 1.00 MB/s"));

        // Sorting is numeric: 500 B/s is below 1.00 kB/s although its text sorts after it.
        Part<TrafficDock>(w, "TrafficDock")->view()->sortByColumn(ProcessTrafficModel::SendRate, Qt::AscendingOrder);
        QCOMPARE(cell(0, ProcessTrafficModel::Process), QString("13:python3"));

        // The graph shows the machine, or the selected process, which stays selected across refreshes.
        QCOMPARE(Part<TrafficDock>(w, "TrafficDock")->graph()->title(), QString("All TCP connections"));
        QCOMPARE(Part<TrafficDock>(w, "TrafficDock")->graph()->samples().size(), size_t(1));
        Part<TrafficDock>(w, "TrafficDock")->view()->setCurrentIndex(Part<TrafficDock>(w, "TrafficDock")->view()->model()->index(1, 0));
        QCOMPARE(Part<TrafficDock>(w, "TrafficDock")->graph()->title(), QString("11:curl"));
        clock->advance(2000);
        w->doIpConnUpdateClick();
        QCOMPARE(Part<TrafficDock>(w, "TrafficDock")->graph()->title(), QString("11:curl"));
        QCOMPARE(Part<TrafficDock>(w, "TrafficDock")->graph()->samples().size(), size_t(2));
        QCOMPARE(Part<TrafficDock>(w, "TrafficDock")->graph()->samples().back().receive, 0.0);
        QImage image(480, 160, QImage::Format_ARGB32);
        Part<TrafficDock>(w, "TrafficDock")->graph()->resize(480, 160);
        Part<TrafficDock>(w, "TrafficDock")->graph()->render(&image); // draws without failing

        // The exports stay the table's six columns.
        const QString path = home->filePath(QStringLiteral("out.JSON"));
        seam->nextFileNames << path;
        w->SBExportJSONClick();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonArray rows = QJsonDocument::fromJson(f.readAll()).array();
        QVERIFY(!rows.isEmpty());
        QCOMPARE(rows.first().toObject().size(), 6);
    }

    // At the window's first size the dock leaves the table most of the height; the height the user gives it is
    // the one it comes back with.
    void dockKeepsToASensibleHeightAndRemembersTheUsers()
    {
        w->resize(967, 624);
        Part<QAction>(w, "ShowTraffic")->setChecked(true);
        auto* dock = Part<TrafficDock>(w, "TrafficDock");
        QTRY_VERIFY(dock->height() > 0);
        QCoreApplication::processEvents();
        QVERIFY2(dock->height() <= w->height() / 3 + 10, qPrintable(QString::number(dock->height())));
        QVERIFY2(Grid(w)->height() > 3 * dock->height() / 2,
                 qPrintable(QStringLiteral("grid %1 dock %2 window %3").arg(Grid(w)->height()).arg(dock->height()).arg(w->height())));

        w->resizeDocks({dock}, {300}, Qt::Vertical); // as the user's drag of the splitter does
        QCoreApplication::processEvents();
        const int chosen = dock->height();
        QVERIFY(chosen > w->height() / 3 + 10);
        newWindow();
        w->resize(967, 624);
        QCoreApplication::processEvents();
        QTRY_COMPARE(Part<TrafficDock>(w, "TrafficDock")->height(), chosen);
    }

    // The machine's graph falls to zero once no connection has a rate (here: the only one went and a new one
    // came), instead of keeping its last value; a listener is no connection: empty cells, not counted.
    void graphFallsToZeroAndListenersStayOut()
    {
        Part<QAction>(w, "ShowTraffic")->setChecked(true);
        Part<QAction>(w, "TrafficColumnSent")->setChecked(true);
        RawEndpoint listener = FakeConnPlatform::endpoint("0.0.0.0", 8080, "0.0.0.0", 0, 2, 11);
        listener.socketId = 8080;
        listener.traffic.edit().fields = TcpTraffic::HasBytes | TcpTraffic::HasRtt | TcpTraffic::HasRetransmits;
        setTables({conn(50000, 11, 0, 0), listener});
        w->doIpConnUpdateClick();
        clock->advance(2000);
        setTables({conn(50000, 11, 4000, 8000), listener});
        w->doIpConnUpdateClick();
        const RateGraph* graph = Part<TrafficDock>(w, "TrafficDock")->graph();
        QCOMPARE(graph->samples().size(), size_t(1));
        QCOMPARE(graph->samples().back().receive, 4000.0);
        QCOMPARE(cell(0, ProcessTrafficModel::Connections), QString("1"));
        const int sent = Model(w)->trafficColumnIndex(TrafficColumn::Sent);
        for (int r = 0; r < Model(w)->recordCount(); ++r) {
            if (Model(w)->text(r, 0) != QLatin1String("TCP"))
                continue; // UDP has no figures either
            const bool isListener = Model(w)->index(r, 3).data().toString() == QLatin1String("listening");
            QCOMPARE(Model(w)->index(r, sent).data().toString().isEmpty(), isListener);
        }

        clock->advance(2000);
        setTables({conn(50001, 11, 100, 100), listener});
        w->doIpConnUpdateClick();
        QCOMPARE(graph->samples().size(), size_t(2));
        QCOMPARE(graph->samples().back().send, 0.0);
        QCOMPARE(graph->samples().back().receive, 0.0);
    }
};

QTEST_MAIN(TestTrafficWindow)
#include "tst_trafficwindow.moc"
