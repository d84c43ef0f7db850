// The user-interface thread's share of a refresh with traffic figures shown, over a 50,000-row table (70 % TCP
// with figures): putting the rows with their figures into the table beside the rows alone, the traffic dock's
// update (totals per process, the machine's sample, each connection's rate history), and a click on a traffic
// column's title (numeric sort) beside one on a text column. For comparison, the traffic work this thread did per
// refresh before it moved to the refresh thread: the rates (TrafficTracker) and the totals over the snapshot.
#include "MonitorTexts.h"
#include "BenchMedian.h"
#include "Clock.h"
#include "MonitorTableModel.h"
#include "TrafficDock.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

double timeMs(const std::function<void()>& setUp, const std::function<void()>& work)
{
    std::vector<double> runs;
    for (int run = 0; run < 5; ++run) {
        setUp();
        QElapsedTimer t;
        t.start();
        work();
        runs.push_back(t.nsecsElapsed() / 1e6);
    }
    return median(runs);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, atoi(argv[1])) : 50000;
    MonitorTableModel model;
    model.defineFields({{"Proto", 60},
                        {"Local IP and Port", 250},
                        {"Remote IP and Port", 250},
                        {"State", 100},
                        {"Process Id and Name", 200},
                        {"Created", 160}});
    std::vector<QString> cells;
    std::vector<RowTraffic> traffic;
    std::vector<ProcessTraffic> processes(8);
    TConnRows snapshot(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        const bool tcp = r % 10 < 7;
        cells.push_back(tcp ? QStringLiteral("TCP") : QStringLiteral("UDP"));
        cells.push_back(QStringLiteral("127.0.0.1:<%1>").arg(20000 + r % 40000));
        cells.push_back(QStringLiteral("127.0.0.2:<%1>").arg(30000 + r % 30000));
        cells.push_back(QStringLiteral("established"));
        cells.push_back(QStringLiteral("%1:Worker-Process").arg(1000 + r % 8));
        cells.push_back(QStringLiteral("12.12.2026 14:%1:07").arg(r % 60, 2, 10, QLatin1Char('0')));
        RowTraffic t;
        if (tcp) {
            t.socketId = uint64_t(r) + 1;
            t.fields = TcpTraffic::HasBytes | TcpTraffic::HasRtt | TcpTraffic::HasRetransmits;
            t.sent = uint64_t(r) * 977;
            t.received = uint64_t(r) * 131;
            t.sendRate = r % 3 ? 0 : r * 1.5; // a third of the connections move something
            t.receiveRate = r % 3 ? 0 : r * 0.5;
            t.rttUs = 50 + r % 1000;
            processes[size_t(r % 8)].pid = uint32_t(1000 + r % 8);
            processes[size_t(r % 8)].totals.connections++;
            TConnInfo& c = snapshot[size_t(r)];
            c.SocketId = t.socketId;
            c.ProcessID = uint32_t(1000 + r % 8);
            c.ProcName = SharedFromQt(QStringLiteral("/usr/bin/worker-process"));
            TcpTraffic& f = c.Traffic.edit();
            f.fields = t.fields;
            f.bytesSent = t.sent;
            f.bytesReceived = t.received;
        }
        traffic.push_back(t);
    }

    // The copies are made outside the timed part; the table takes the vectors by moving them.
    std::vector<QString> c;
    std::vector<RowTraffic> f;
    const double withTraffic =
        timeMs([&] { c = cells, f = traffic; }, [&] { model.setRows(std::move(c), {}, std::move(f)); });
    const double textsBase = timeMs([&] { c = cells; }, [&] { model.setRows(std::move(c)); });

    TrafficTracker tracker(Clock::steady());
    tracker.update(snapshot);
    const double before = timeMs([] {},
                                 [&] {
                                     tracker.update(snapshot);
                                     const std::vector<ProcessTraffic> totals = TrafficByProcess(snapshot);
                                     const TrafficTotals sum = SumTraffic(snapshot);
                                     (void)totals, (void)sum;
                                 });

    TrafficDock dock;
    qint64 now = 0;
    TrafficTotals machine;
    machine.hasRate = true;
    const double dockUpdate = timeMs([] {}, [&] { dock.update(processes, machine, traffic, now += 2000); });

    model.setRows(std::vector<QString>(cells), {}, std::vector<RowTraffic>(traffic));
    const double sortText = timeMs([&] { model.setSortOrder(QStringLiteral("Proto:A")); },
                                   [&] { model.setSortOrder(QStringLiteral("Local IP and Port:D")); });
    const double sortNumber = timeMs([&] { model.setSortOrder(QStringLiteral("Proto:A")); },
                                     [&] { model.setSortOrder(QStringLiteral("Send rate:D")); });
    std::printf("rows %d  table swap: texts %.1f ms, texts and figures %.1f ms  traffic dock update %.1f ms "
                "(%zu connections)\n",
                rows, textsBase, withTraffic, dockUpdate, dock.connectionRates().connectionCount());
    std::printf("traffic work on this thread per refresh: before (rates and totals over the snapshot) %.1f ms, "
                "now (the dock's update) %.1f ms\n",
                before, dockUpdate);
    std::printf("sort: by \"Local IP and Port\" %.1f ms, by \"Send rate\" %.1f ms\n", sortText, sortNumber);
    return 0;
}
