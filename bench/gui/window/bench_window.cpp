// The main window under timed refreshes (interval 2 s) over whatever endpoints the machine has now, offscreen:
// the longest stretch the user-interface thread was busy (the largest gap between the ticks of a 1 ms timer,
// clicks on column titles included),
// the time from a click on a column title to the grid's repaint, and the window's memory.
// Usage: bench_window [--sync] [--traffic] [REFRESHES]   (--sync: refreshes on the user-interface thread, as
// before; --traffic: with every traffic figure shown, the traffic dock and the table's traffic columns)
#include "fakes/FakeSeam.h"
#include "BenchMedian.h"
#include "CommonFunctions.h"
#include "MonitorTableModel.h"
#include "TFrmLinkwatchT.h"
#include "gui/WindowFixture.h"
#include "linux/LinuxConnPlatform.h"
#include "linux/LinuxProcessPlatform.h"
#include "linux/LinuxSockDestroy.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QSettings>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Resident and peak resident memory of this process, in MB.
std::pair<double, double> memoryMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    double rss = 0, hwm = 0;
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                rss = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
            if (line.startsWith("VmHWM:"))
                hwm = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
        }
    return {rss, hwm};
}

// Notes when the watched widget is painted.
class PaintWatch : public QObject
{
public:
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    InitFormatSettings();
    QApplication app(argc, argv);
    bool sync = false;
    bool traffic = false;
    int refreshes = 6;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--sync"))
            sync = true;
        else if (!std::strcmp(argv[i], "--traffic"))
            traffic = true;
        else
            refreshes = std::max(1, std::atoi(argv[i]));
    }
    QTemporaryDir settings;
    QCoreApplication::setOrganizationName(QStringLiteral("linkwatch-bench"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    FakeSeam seam;
    LinuxConnPlatform conns;
    LinuxProcessPlatform processes;
    LinuxSockDestroy disconnect;
    auto* w = new TFrmLinkwatchT(seam, Platforms{conns, processes, disconnect});
    w->setBackgroundRefresh(!sync);
    if (traffic) // by name, so the same bench runs on builds with fewer of these choices
        for (QAction* a : w->findChildren<QAction*>())
            if (a->objectName() == QLatin1String("ShowTraffic") || a->objectName().startsWith(QLatin1String("TrafficColumn")))
                a->setChecked(true);
    w->resize(1200, 800);
    w->show();
    if (!QTest::qWaitForWindowExposed(w))
        std::fprintf(stderr, "the window was not shown\n");

    // The heartbeat: a gap between two ticks is time the thread did something else.
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed(), longest = 0;
    std::vector<double> gaps;
    QTimer beat;
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        gaps.push_back((now - last) / 1e6);
        last = now;
    });

    Part<QSpinBox>(w, "IpConnsSecs")->setValue(2);
    int done = 0;
    QObject::connect(w, &TFrmLinkwatchT::refreshEnded, [&] { ++done; });
    last = clock.nsecsElapsed();
    beat.start();
    Part<QAction>(w, "SBStart")->trigger();
    // Clicks on the column titles while the refreshes run: time to the grid's repaint.
    QHeaderView* header = Grid(w)->horizontalHeader();
    PaintWatch watch;
    Grid(w)->viewport()->installEventFilter(&watch);
    std::vector<double> clicks;
    QElapsedTimer limit;
    limit.start();
    int column = 0;
    while (done < refreshes && limit.elapsed() < refreshes * 10000) {
        QTest::qWait(150);
        if (Model(w)->recordCount() == 0)
            continue;
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        watch.painted = false;
        QElapsedTimer t;
        t.start();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
        while (!watch.painted && t.elapsed() < 5000)
            app.processEvents();
        clicks.push_back(t.nsecsElapsed() / 1e6);
        column = (column + 1) % Model(w)->fieldCount();
    }
    beat.stop();
    Part<QAction>(w, "SBStop")->trigger();
    const auto [rss, hwm] = memoryMb();
    std::sort(gaps.begin(), gaps.end());
    const double p99 = gaps.empty() ? 0 : gaps[gaps.size() * 99 / 100];
    std::printf("%s%s: ", sync ? "refresh on the UI thread" : "background refresh", traffic ? ", traffic shown" : "");
    std::printf("window, %d rows, %d timed refreshes (2 s): longest busy stretch of the UI thread %.1f ms (goal <= 50), "
                "99th percentile %.1f ms\n",
                Model(w)->storedRowCount(), done, longest / 1e6, p99);
    std::printf("click on a column title to repaint: median %.1f ms, longest %.1f ms (%zu clicks)\n", clicks.empty() ? 0.0 : median(clicks),
                clicks.empty() ? 0.0 : *std::max_element(clicks.begin(), clicks.end()), clicks.size());
    std::printf("window memory: RSS %.1f MB, peak %.1f MB (goal <= 80)\n", rss, hwm);
    delete w;
    return seam.messages.isEmpty() ? 0 : 1;
}
