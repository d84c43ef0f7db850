// Times the snapshot alone and one full refresh of the window (snapshot, table fill, column sizing)
// offscreen, with whatever endpoints the machine has now: with "Highlight Changes" off and on, and the
// row filter per typed character.
#include "../../tests/fakes/FakeSeam.h"
#include "BenchMedian.h"
#include "CommonFunctions.h"
#include "ConnChangeTracker.h"
#include "ConnSnapshot.h"
#include "MonitorTableModel.h"
#include "TFrmLinkwatchT.h"
#include "linux/LinuxConnPlatform.h"
#include "linux/LinuxProcessPlatform.h"
#include "linux/LinuxSockDestroy.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    InitFormatSettings();
    QApplication app(argc, argv);
    // The highlight switch is a setting: keep it away from the user's.
    QTemporaryDir settings;
    QCoreApplication::setOrganizationName(QStringLiteral("linkwatch-bench"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    const int runs = 7;
    FakeSeam seam;
    LinuxConnPlatform conns;
    LinuxProcessPlatform processes;
    LinuxSockDestroy disconnect;
    TFrmLinkwatchT w(seam, Platforms{conns, processes, disconnect});
    w.show();
    std::vector<double> snap, refreshOff, refreshOn;
    size_t rows = 0;
    TConnRows r; // kept across runs like the window keeps its rows, so both sides reuse their storage
    auto timedRefresh = [&] {
        QElapsedTimer t;
        t.start();
        w.doIpConnUpdateClick();
        app.processEvents();
        return t.nsecsElapsed() / 1e6;
    };
    w.doIpConnUpdateClick(); // warm up caches and the baseline of the comparison
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        BuildConnRows(conns, r, 0, 0);
        snap.push_back(t.nsecsElapsed() / 1e6);
        rows = r.size();
        // Interleaved, so that drift of the machine's load hits both sides alike.
        w.findChild<QAction*>(QStringLiteral("HighlightChanges"))->setChecked(false);
        refreshOff.push_back(timedRefresh());
        w.findChild<QAction*>(QStringLiteral("HighlightChanges"))->setChecked(true);
        timedRefresh(); // the first refresh after switching on only sets the baseline
        refreshOn.push_back(timedRefresh());
    }
    // The comparison alone, on the last snapshot against itself (every row matched, as in a calm refresh).
    std::vector<double> tracking;
    ConnChangeTracker tracker;
    tracker.update(r, 0, 0);
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        tracker.update(r, 0, 0);
        tracking.push_back(t.nsecsElapsed() / 1e6);
    }
    const double s = median(snap), off = median(refreshOff), on = median(refreshOn);
    std::printf("rows %zu  snapshot %.1f ms  full refresh %.1f ms  ratio %.2f (goal <= 2)\n", rows, s, off, off / s);
    std::printf("refresh with highlighting off %.1f ms, on %.1f ms  on/off %.2f (goal <= 1.2); comparison "
                "alone %.1f ms\n",
                off, on, on / off, median(tracking));

    // Typing a filter, character by character, over the rows of the last refresh; then clearing it.
    const QString typed = QStringLiteral("127.0.0.1 -established");
    std::vector<double> perChar;
    double first = 0;
    for (int run = 0; run < 3; ++run) {
        w.doIpConnUpdateClick(); // fresh rows: the first character also builds the texts it searches
        app.processEvents();
        for (qsizetype n = 1; n <= typed.size(); ++n) {
            QElapsedTimer t;
            t.start();
            w.findChild<QLineEdit*>(QStringLiteral("EdFilter"))->setText(typed.left(n));
            app.processEvents();
            const double ms = t.nsecsElapsed() / 1e6;
            perChar.push_back(ms);
            if (n == 1)
                first = std::max(first, ms);
        }
        w.findChild<QLineEdit*>(QStringLiteral("EdFilter"))->clear();
        app.processEvents();
    }
    const double f = median(perChar);
    std::printf("filter per typed character %.1f ms (first character %.1f ms)  filter/refresh %.2f (goal < 0.25)\n", f,
                first, f / on);
    return seam.messages.isEmpty() ? 0 : 1;
}
