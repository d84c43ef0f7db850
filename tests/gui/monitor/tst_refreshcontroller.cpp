// The refresh cycle without a window: timer and trigger, refreshes in the call and on a thread, and what the
// platform is asked for between refreshes.
#include "LiveView.h"
#include "MonitorTableModel.h"
#include "RefreshController.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeConnPlatform.h"
#include "fakes/FakeProcessPlatform.h"

#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <optional>

class TestRefreshController : public QObject
{
    Q_OBJECT

private:
    struct Shown
    {
        int rc;
        size_t rows;
        bool timed;
        bool traffic;
        qint64 taken;
    };
    FakeClock clock;
    std::optional<FakeConnPlatform> fakeConns;
    std::optional<FakeProcessPlatform> fakeProcesses;
    std::optional<LiveView> live;
    std::optional<RefreshController> refresh;
    RefreshChoices choices;
    std::vector<Shown> shown;
    std::vector<bool> platformTrafficWhileShown;

private slots:
    void init()
    {
        FakeConnPlatform& conns = fakeConns.emplace();
        FakeProcessPlatform& processes = fakeProcesses.emplace();
        conns.tables[EndpointTable::Tcp4] = {FakeConnPlatform::endpoint("10.0.0.5", 50000, "203.0.113.7", 443, 5, 11),
                                             FakeConnPlatform::endpoint("127.0.0.1", 80, "0.0.0.0", 0, 2, 10)};
        choices = {};
        choices.fields = 6;
        choices.intervalSecs = 3;
        shown.clear();
        live.emplace(nullptr);
        refresh.emplace(conns, processes, *live, clock, [this] { return choices; },
                        [this](Refresh& r) {
                            QCOMPARE(QThread::currentThread(), qApp->thread()); // shown on the owner thread only
                            shown.push_back({r.rc, r.rows ? r.rows->size() : 0, r.timed, r.traffic, r.taken});
                        });
    }
    void cleanup()
    {
        refresh.reset();
        live.reset();
        fakeProcesses.reset();
        fakeConns.reset();
    }

    void timerRefreshesWhenDueAndCountsFromTheEnd()
    {
        FakeConnPlatform& conns = *fakeConns;
        FakeProcessPlatform& processes = *fakeProcesses;
        QCOMPARE(refresh->trigger(), RefreshController::TriggerDisabled);
        refresh->tick(); // not started: nothing
        QVERIFY(shown.empty());
        refresh->start();
        QVERIFY(refresh->active());
        QCOMPARE(refresh->trigger(), RefreshController::TriggerImmediate);
        processes.startClock = 700;
        refresh->tick();
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(shown[0].rows, size_t(2));
        QCOMPARE(shown[0].taken, qint64(700)); // the start clock when it was made
        QCOMPARE(refresh->trigger(), clock.now + 3000);
        clock.advance(2000);
        refresh->tick();
        QCOMPARE(shown.size(), size_t(1));
        clock.advance(600); // within half a tick of the trigger counts as reached
        refresh->tick();
        QCOMPARE(shown.size(), size_t(2));
        refresh->stop();
        QCOMPARE(refresh->trigger(), RefreshController::TriggerDisabled);
        clock.advance(60000);
        refresh->tick();
        QCOMPARE(shown.size(), size_t(2));

        // A failing table reaches the window as the refresh's code.
        conns.failures[EndpointTable::Tcp4] = ENOBUFS;
        refresh->refreshNow();
        QCOMPARE(shown.back().rc, ENOBUFS);
    }

    void backgroundRefreshesFollowEachOtherOffTheOwnerThread()
    {
        FakeConnPlatform& conns = *fakeConns;
        refresh->setBackground(true);
        QSemaphore gate;
        std::atomic<bool> onOwnerThread{false};
        conns.beforeTable = [&] {
            onOwnerThread = onOwnerThread || QThread::currentThread() == qApp->thread();
            gate.acquire();
        };
        refresh->refreshNow();
        QVERIFY(refresh->running());
        // The choice changes while the snapshot is taken: the platform hears of it once this refresh is done.
        refresh->setTrafficWanted(true);
        QVERIFY(!conns.trafficWanted());
        refresh->refreshNow(); // asked again meanwhile: follows, never overlaps
        refresh->start();
        refresh->tick();       // a timed one meanwhile: the same follower, now timed
        QCOMPARE(refresh->trigger(), RefreshController::TriggerDisabled);
        gate.release(1000);
        QTRY_COMPARE(shown.size(), size_t(2));
        QTRY_VERIFY(!refresh->running());
        QVERIFY(!onOwnerThread);
        QCOMPARE(conns.snapshots, 2);
        QVERIFY(!shown[0].traffic && !shown[0].timed);
        QVERIFY(shown[1].traffic && shown[1].timed);
        QVERIFY(conns.trafficWanted());
        // The next timed refresh is due the interval after the timed one ended.
        QCOMPARE(refresh->trigger(), clock.now + 3000);

        // Gone while one runs: waits for it, shows nothing more.
        refresh->refreshNow();
        refresh.reset();
        QCOMPARE(conns.snapshots, 3);
        QCOMPARE(shown.size(), size_t(2));
    }
};

QTEST_MAIN(TestRefreshController)
#include "tst_refreshcontroller.moc"
