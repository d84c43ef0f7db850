#include "RefreshController.h"

#include "ConnPlatform.h"
#include "ConnSnapshot.h"
#include "MonitorTexts.h"
#include "ProcessPlatform.h"

#include <QThread>
#include <QTimer>

#include <utility>

#include <malloc.h>

Refresh::~Refresh()
{
    if (thread.joinable())
        thread.join();
}

RefreshController::RefreshController(ConnPlatform& conns, ProcessPlatform& processes, LiveView& liveView, Clock& clock,
                                     ChoicesFn choices, ShowFn show, QObject* parent)
    : QObject(parent), m_conns(conns), m_processes(processes), m_liveView(liveView), m_clock(clock),
      m_choices(std::move(choices)), m_show(std::move(show)), m_timer(new QTimer(this)), m_trafficTracker(clock)
{
    // Each refresh replaces arrays of megabytes (the snapshot, the table's texts, the width plan). The C library
    // would otherwise raise its threshold for taking such blocks straight from the system after the first is
    // freed, and from then on keep the freed ones in its heaps: the window's memory would stay at its highest.
    // Fixed, every large array goes back to the system as soon as it is freed.
    static const bool largeBlocksApart = ::mallopt(M_MMAP_THRESHOLD, 128 * 1024) != 0;
    Q_UNUSED(largeBlocksApart);
    setObjectName(QStringLiteral("RefreshController"));
    m_timer->setObjectName(QStringLiteral("CommonTimer"));
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &RefreshController::tick);
}

RefreshController::~RefreshController()
{
    m_trigger = TriggerDisabled;
    m_timer->stop();
    m_refresh.reset(); // waits for a background refresh: it uses the platform and the live view
    if (m_disposal.joinable())
        m_disposal.join();
}

void RefreshController::assertOwnerThread() const
{
    Q_ASSERT_X(QThread::currentThread() == thread(), "RefreshController",
               "used off the thread that owns it: only a refresh's own steps run elsewhere");
}

void RefreshController::setBackground(bool on)
{
    assertOwnerThread();
    m_background = on;
}

qint64 RefreshController::triggerAfterSecs(qint64 seconds) const
{
    if (seconds < 0)
        return TriggerImmediate;
    return m_clock.nowMs() + seconds * 1000;
}

bool RefreshController::triggerDue(qint64 trigger) const
{
    if (trigger == TriggerDisabled)
        return false;
    if (trigger == TriggerImmediate)
        return true;
    // Ticks come whole seconds apart and the trigger is set at the end of a refresh, a little after a
    // tick: within half a tick counts as reached, or every refresh would come one tick late.
    return m_clock.nowMs() >= trigger - m_timer->interval() / 2;
}

void RefreshController::start()
{
    assertOwnerThread();
    m_timer->setInterval(1000);
    m_timer->start();
    m_trigger = TriggerImmediate;
}

void RefreshController::stop()
{
    assertOwnerThread();
    m_timer->stop();
    m_trigger = TriggerDisabled;
}

bool RefreshController::active() const
{
    return m_timer->isActive();
}

void RefreshController::tick()
{
    assertOwnerThread();
    if (!triggerDue(m_trigger))
        return;
    m_trigger = TriggerDisabled;
    if (m_background) {
        // The trigger stays disabled until the refresh has ended (backgroundDone).
        startBackground(true);
        return;
    }
    refreshNow();
    // Stopped while the refresh ran (an error box keeps the loop turning): stay stopped.
    if (!m_timer->isActive())
        return;
    m_trigger = triggerAfterSecs(m_choices().intervalSecs);
}

void RefreshController::setTrafficWanted(bool wanted)
{
    assertOwnerThread();
    if (wanted == m_trafficWanted)
        return;
    m_trafficWanted = wanted;
    // The kernel's figures make each dump larger: they are asked for only while something shows them. Counts
    // from before a time without them would make false rates.
    m_trafficResetWanted = true;
    if (!m_refresh) // a refresh under way reads the choice; the next one takes it (makeRefresh)
        m_conns.setTrafficWanted(wanted);
}

void RefreshController::resetLiveView()
{
    assertOwnerThread();
    if (m_refresh)
        m_liveResetWanted = true;
    else
        m_liveView.reset();
}

std::unique_ptr<Refresh> RefreshController::makeRefresh(bool timed)
{
    assertOwnerThread();
    auto refresh = std::make_unique<Refresh>();
    refresh->choices = m_choices();
    refresh->timed = timed;
    // Set between refreshes only, so the refresh thread reads a stable choice.
    m_conns.setTrafficWanted(m_trafficWanted);
    refresh->traffic = m_trafficWanted;
    refresh->trafficReset = std::exchange(m_trafficResetWanted, false);
    // A row's process must have started before this moment to be the one a kill may end.
    refresh->taken = m_processes.startClockNow();
    return refresh;
}

void RefreshController::runRefresh(Refresh& refresh)
{
    const RefreshChoices& choices = refresh.choices;
    TConnRows rows;
    refresh.rc = BuildConnRows(m_conns, rows, choices.family, choices.type);
    if (refresh.rc == 0 && refresh.traffic) {
        // The tracker is used by one refresh at a time; the owner thread only asks for its reset.
        if (refresh.trafficReset)
            m_trafficTracker.reset();
        m_trafficTracker.update(rows);
        refresh.trafficMs = m_clock.nowMs();
        refresh.machineTraffic = SumTraffic(rows);
        if (choices.trafficTotals)
            refresh.processTraffic = TrafficByProcess(rows);
    }
    refresh.rows = std::make_shared<const TConnRows>(std::move(rows));
    if (refresh.rc == 0 && !choices.highlight) {
        refresh.cells = MonitorRowTexts(*refresh.rows);
        if (refresh.traffic)
            refresh.trafficRows = RowTrafficOf(*refresh.rows);
        refresh.widths = PlanColumnWidths(choices.font, refresh.cells, choices.fields);
    }
}

void RefreshController::refreshNow()
{
    assertOwnerThread();
    if (m_background) {
        startBackground(false);
        return;
    }
    const std::unique_ptr<Refresh> refresh = makeRefresh(false);
    runRefresh(*refresh);
    m_show(*refresh);
}

// A background refresh takes the snapshot (and without highlighting its row texts) on a thread of its own;
// back on this thread it collects the short connections ended meanwhile, then compares on the thread again,
// so the order of the steps is that of a refresh in one go. Refreshes never overlap: one asked for while
// another runs follows it.
void RefreshController::startBackground(bool timed)
{
    if (m_refresh) {
        m_refreshAgain = true;
        m_timedAgain = m_timedAgain || timed;
        return;
    }
    m_refresh = makeRefresh(timed);
    Refresh* refresh = m_refresh.get();
    refresh->thread = std::thread([this, refresh] {
        runRefresh(*refresh);
        QMetaObject::invokeMethod(this, &RefreshController::backgroundDone, Qt::QueuedConnection);
    });
}

void RefreshController::backgroundDone()
{
    assertOwnerThread();
    if (!m_refresh)
        return;
    Refresh& refresh = *m_refresh;
    if (refresh.thread.joinable())
        refresh.thread.join();
    if (m_liveResetWanted) {
        // The highlight switch moved meanwhile: the comparison starts afresh, with this snapshot.
        m_liveResetWanted = false;
        m_liveView.reset();
        refresh.compared = false;
    }
    const RefreshChoices now = m_choices();
    refresh.choices.highlight = now.highlight;
    if (refresh.rc == 0 && !refresh.rows->empty()) {
        if (refresh.choices.highlight && !refresh.compared) {
            // Ended since the snapshot was taken: the short connections the comparison adds.
            refresh.compared = true;
            refresh.thread = std::thread([this, &refresh, destroyed = m_liveView.takeDestroyed()] {
                const RefreshChoices& choices = refresh.choices;
                refresh.live = m_liveView.compare(refresh.rows, choices.family, choices.type, destroyed, refresh.traffic);
                refresh.widths = PlanColumnWidths(choices.font, refresh.live.cells, choices.fields);
                QMetaObject::invokeMethod(this, &RefreshController::backgroundDone, Qt::QueuedConnection);
            });
            return;
        }
        if (!refresh.choices.highlight && refresh.cells.empty()) { // switched off meanwhile
            refresh.cells = MonitorRowTexts(*refresh.rows);
            if (refresh.traffic)
                refresh.trafficRows = RowTrafficOf(*refresh.rows);
            refresh.widths = {};
        }
    }
    finish(std::move(m_refresh));
}

void RefreshController::finish(std::unique_ptr<Refresh> done)
{
    m_show(*done);
    // The next timed refresh is due the interval after this one ended; stopped meanwhile, it stays stopped.
    if (done->timed && m_timer->isActive() && m_trigger == TriggerDisabled)
        m_trigger = triggerAfterSecs(m_choices().intervalSecs);
    // The snapshot and texts shown before are freed on a thread, and the memory they held goes back to
    // the system: tens of thousands of texts would otherwise hold up this thread.
    done->choices.font = QFont();
    if (m_disposal.joinable())
        m_disposal.join();
    m_disposal = std::thread([old = std::move(done)]() mutable {
        old.reset();
        ::malloc_trim(0);
    });
    if (m_refreshAgain) {
        const bool timed = m_timedAgain;
        m_refreshAgain = m_timedAgain = false;
        startBackground(timed);
    }
}
