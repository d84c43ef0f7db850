// Times the snapshot alone and one full refresh of the window (snapshot, table fill, column sizing)
// offscreen, with whatever endpoints the machine has now.
#include "../../tests/fakes/FakeSeam.h"
#include "CommonFunctions.h"
#include "ConnSnapshot.h"
#include "MonitorTableModel.h"
#include "TFrmLinkwatchT.h"
#include "linux/LinuxConnPlatform.h"
#include "linux/LinuxProcessPlatform.h"
#include "linux/LinuxSockDestroy.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    InitFormatSettings();
    QApplication app(argc, argv);
    const int runs = 5;
    FakeSeam seam;
    LinuxConnPlatform conns;
    LinuxProcessPlatform processes;
    LinuxSockDestroy disconnect;
    TFrmLinkwatchT w(seam, Platforms{conns, processes, disconnect});
    w.show();
    std::vector<double> snap, refresh;
    size_t rows = 0;
    TConnRows r; // kept across runs like the window keeps its rows, so both sides reuse their storage
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        BuildConnRows(conns, r, 0, 0);
        snap.push_back(t.nsecsElapsed() / 1e6);
        rows = r.size();
        t.restart();
        w.doIpConnUpdateClick();
        app.processEvents();
        refresh.push_back(t.nsecsElapsed() / 1e6);
    }
    const double s = median(snap), f = median(refresh);
    std::printf("rows %zu  snapshot %.1f ms  full refresh %.1f ms  ratio %.2f (goal <= 2)\n", rows, s, f, f / s);
    return seam.messages.isEmpty() ? 0 : 1;
}
