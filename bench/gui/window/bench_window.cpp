// The main window under timed refreshes (interval 2 s) over whatever endpoints the machine has now, offscreen:
// the longest stretch the user-interface thread was busy (the largest gap between the ticks of a 1 ms timer,
// clicks on column titles included),
// the time from a click on a column title to the grid's repaint, and the window's memory.
// Usage: bench_window [--sync] [--traffic] [REFRESHES]   (--sync: refreshes on the user-interface thread, as
// before; --traffic: with every traffic figure shown, the traffic dock and the table's traffic columns)
//        bench_window --shot FILE   (a picture of the window after one refresh; BENCH_WINDOW_SIZE=WxH,
//        BENCH_WINDOW_EMPTY=1 for the window before any refresh)
// The refreshes are split in three stretches: refreshing alone, clicking column titles, typing in the filter.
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
#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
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
#include <ctime>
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

// The processor time of the calling thread, in ns.
qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The one-minute load average of the machine.
double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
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

// With the bridge on, listens on the accessibility bus for the events a screen reader asks for, so the bridge
// sends them as it does for such a user; false when no bus answers.
bool listenAsAScreenReader(QDBusConnection& bus)
{
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                      QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusMessage address = QDBusConnection::sessionBus().call(ask, QDBus::Block, 5000);
    if (address.type() != QDBusMessage::ReplyMessage || address.arguments().isEmpty())
        return false;
    bus = QDBusConnection::connectToBus(address.arguments().first().toString(), QStringLiteral("bench-listener"));
    if (!bus.isConnected())
        return false;
    bool registered = false;
    for (const char* event : {"object:", "focus:", "window:"}) {
        QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"),
                                                        QStringLiteral("/org/a11y/atspi/registry"),
                                                        QStringLiteral("org.a11y.atspi.Registry"),
                                                        QStringLiteral("RegisterEvent"));
        m << QString::fromLatin1(event);
        QDBusMessage reply = bus.call(m, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage) { // newer registries take the properties and a bus name too
            m << QStringList() << QString();
            reply = bus.call(m, QDBus::Block, 5000);
        }
        registered = registered || reply.type() == QDBusMessage::ReplyMessage;
    }
    return registered;
}

} // namespace

int main(int argc, char** argv)
{
    // Offscreen unless told otherwise: run.sh --a11y runs it on an X server with the accessibility bridge on.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    InitFormatSettings();
    QApplication app(argc, argv);
    bool sync = false;
    bool traffic = false;
    int refreshes = 6;
    QString shot; // --shot FILE: a picture of the window after its first refresh, then stop
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--sync"))
            sync = true;
        else if (!std::strcmp(argv[i], "--traffic"))
            traffic = true;
        else if (!std::strcmp(argv[i], "--shot") && i + 1 < argc)
            shot = QString::fromLocal8Bit(argv[++i]);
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
    const QByteArray size = qgetenv("BENCH_WINDOW_SIZE"); // "WIDTHxHEIGHT"
    w->resize(size.isEmpty() ? 1200 : size.split('x').value(0).toInt(), size.isEmpty() ? 800 : size.split('x').value(1).toInt());
    w->show();
    if (!QTest::qWaitForWindowExposed(w))
        std::fprintf(stderr, "the window was not shown\n");
    if (!shot.isEmpty()) {
        if (!qEnvironmentVariableIsSet("BENCH_WINDOW_EMPTY")) {
            QSignalSpy ended(w, &TFrmLinkwatchT::refreshEnded);
            Part<QAction>(w, "SBOnce")->trigger();
            ended.wait(30000);
        }
        QTest::qWait(300);
        const bool saved = w->grab().save(shot);
        delete w;
        return saved ? 0 : 1;
    }
    const bool bridge = QAccessible::isActive();
    QDBusConnection listener(QStringLiteral("none"));
    const bool listening = bridge && listenAsAScreenReader(listener);
    if (bridge && !listening)
        std::fprintf(stderr, "no accessibility bus to listen on\n");

    // The heartbeat: a gap between two ticks is time the thread did something else.
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed(), longest = 0;
    // The same in the thread's own processor time: what it computed between two ticks, whatever other programs
    // took of the processors meanwhile (on a busy machine the wall-clock gap holds their time too).
    qint64 lastCpu = threadCpuNs(), longestCpu = 0;
    std::vector<double> gaps;
    QTimer beat;
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        longest = std::max(longest, now - last);
        longestCpu = std::max(longestCpu, cpu - lastCpu);
        gaps.push_back((now - last) / 1e6);
        last = now;
        lastCpu = cpu;
    });

    Part<QSpinBox>(w, "IpConnsSecs")->setValue(2);
    int done = 0;
    QObject::connect(w, &TFrmLinkwatchT::refreshEnded, [&] { ++done; });
    last = clock.nsecsElapsed();
    beat.start();
    Part<QAction>(w, "SBStart")->trigger();
    QHeaderView* header = Grid(w)->horizontalHeader();
    PaintWatch watch;
    Grid(w)->viewport()->installEventFilter(&watch);
    std::vector<double> clicks;
    QElapsedTimer limit;
    limit.start();
    // Three stretches of the same number of refreshes each: refreshing alone, with clicks on the column titles
    // (time to the grid's repaint), and with typing in the filter; the longest busy stretch of each.
    struct Phase
    {
        const char* name;
        double longestMs = 0;
        double longestCpuMs = 0;
    };
    Phase phases[] = {{"refreshing alone"}, {"clicking column titles"}, {"typing in the filter"}};
    const int each = std::max(1, refreshes / 3);
    auto* filter = Part<QLineEdit>(w, "EdFilter");
    const QString typed = QStringLiteral("127.0.0.1:4");
    int column = 0;
    int keys = 0;
    for (int p = 0; p < 3; ++p) {
        const int until = done + each;
        longest = longestCpu = 0;
        last = clock.nsecsElapsed();
        lastCpu = threadCpuNs();
        while (done < until && limit.elapsed() < refreshes * 10000) {
            QTest::qWait(150);
            if (Model(w)->storedRowCount() == 0 || p == 0)
                continue;
            if (p == 1) {
                const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
                watch.painted = false;
                QElapsedTimer t;
                t.start();
                QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
                while (!watch.painted && t.elapsed() < 5000)
                    app.processEvents();
                clicks.push_back(t.nsecsElapsed() / 1e6);
                column = (column + 1) % Model(w)->fieldCount();
            } else {
                // One key at a time, the whole text and back to empty.
                if (keys < typed.size())
                    QTest::keyClick(filter, typed.at(keys).toLatin1());
                else
                    QTest::keyClick(filter, Qt::Key_Backspace);
                keys = (keys + 1) % (2 * typed.size());
            }
        }
        phases[p].longestMs = longest / 1e6;
        phases[p].longestCpuMs = longestCpu / 1e6;
    }
    beat.stop();
    Part<QAction>(w, "SBStop")->trigger();
    const auto [rss, hwm] = memoryMb();
    std::sort(gaps.begin(), gaps.end());
    const double p99 = gaps.empty() ? 0 : gaps[gaps.size() * 99 / 100];
    std::printf("%s%s%s: ", sync ? "refresh on the UI thread" : "background refresh", traffic ? ", traffic shown" : "",
                bridge ? (listening ? ", accessibility bridge on, events listened to" : ", accessibility bridge on") : "");
    std::printf("window, %d rows, %d timed refreshes (2 s): longest busy stretch of the UI thread (goal <= 50 ms) ",
                Model(w)->storedRowCount(), done);
    for (const Phase& phase : phases)
        std::printf("%s %.1f ms, ", phase.name, phase.longestMs);
    std::printf("99th percentile %.1f ms\n", p99);
    std::printf("the same in the thread's own processor time (machine load left out): ");
    for (const Phase& phase : phases)
        std::printf("%s %.1f ms%s", phase.name, phase.longestCpuMs, &phase == &phases[2] ? "\n" : ", ");
    std::printf("machine load average while measured: %.2f\n", loadAverage());
    std::printf("click on a column title to repaint: median %.1f ms, longest %.1f ms (%zu clicks)\n", clicks.empty() ? 0.0 : median(clicks),
                clicks.empty() ? 0.0 : *std::max_element(clicks.begin(), clicks.end()), clicks.size());
    std::printf("window memory: RSS %.1f MB, peak %.1f MB (goal <= 80)\n", rss, hwm);
    delete w;
    return seam.messages.isEmpty() ? 0 : 1;
}
