#pragma once

#include "Clock.h"
#include "ConnInfo.h"
#include "GridTools.h"
#include "LiveView.h"
#include "TrafficColumns.h"
#include "TrafficTracker.h"

#include <QFont>
#include <QObject>

#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

class ConnPlatform;
class ProcessPlatform;
class QTimer;

/// What the window asks a refresh for, read from its choices when the refresh is made.
struct RefreshChoices
{
    int type = 0;             ///< TCP and UDP, TCP only, UDP only
    int family = 0;           ///< AfAny, AfIPv4 or AfIPv6
    int fields = 0;           ///< the table's field count
    bool highlight = false;   ///< "Highlight Changes": the live view compares
    bool trafficTotals = false; ///< the totals per process are wanted (the traffic dock is shown)
    QFont font;               ///< the grid's, for sizing its columns
    qint64 intervalSecs = 0;  ///< the update interval as typed; the next timed refresh is due this long after one ends
};

/// One refresh: what it was asked for, then what it made.
struct Refresh
{
    RefreshChoices choices;
    qint64 taken = 0;   ///< the process start clock when it was made: owners must have started before
    bool timed = false;
    bool compared = false; ///< the live view's comparison ran (its table is in live)
    int rc = 0;
    std::shared_ptr<const TConnRows> rows; ///< the snapshot, once taken and its rates made
    std::vector<QString> cells; ///< without highlighting
    LiveView::Table live;       ///< with highlighting
    bool traffic = false;      ///< the rows' traffic figures are wanted: rates and per-row figures are made
    bool trafficReset = false; ///< the rate tracker forgets the counts before first
    std::vector<RowTraffic> trafficRows;        ///< per row of cells, with traffic and without highlighting
    std::vector<ProcessTraffic> processTraffic; ///< with trafficTotals
    TrafficTotals machineTraffic;
    qint64 trafficMs = 0;   ///< clock time of the rates
    ColumnWidthPlan widths; ///< of the table's texts, for sizing the columns; empty when not made
    std::vector<QString> previousCells; ///< the table's texts before, once shown: freed off the owner thread
    std::thread thread;                 ///< the background step under way

    ~Refresh();
};

/**
 * @brief The refresh cycle without widgets: the one-second timer, the trigger of the next timed refresh and the
 * refreshes themselves, in the call or on a thread of their own. The window hands in its choices (asked for each
 * time a refresh is made) and takes each finished refresh to show it.
 *
 * Threads: every member runs on the thread that made the controller (asserted); a background refresh's steps
 * (runRefresh, the comparison) touch only their Refresh, the connection platform, the traffic tracker and the
 * live view's comparison, never the controller's other state. What the platform is asked for (traffic figures)
 * changes only between refreshes.
 */
class RefreshController : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 TriggerDisabled = std::numeric_limits<qint64>::max();
    static constexpr qint64 TriggerImmediate = std::numeric_limits<qint64>::max() - 1;

    using ChoicesFn = std::function<RefreshChoices()>;
    using ShowFn = std::function<void(Refresh&)>;

    RefreshController(ConnPlatform& conns, ProcessPlatform& processes, LiveView& liveView, Clock& clock,
                      ChoicesFn choices, ShowFn show, QObject* parent = nullptr);
    ~RefreshController() override;

    /** @brief With background refreshes the snapshot and its texts are made on a thread; without, in the call. */
    void setBackground(bool on);
    bool background() const { return m_background; }
    /** @brief Whether a background refresh is under way. */
    bool running() const { return m_refresh != nullptr; }

    /** @brief A refresh now ("Once"); in the background one asked for while another runs follows it. */
    void refreshNow();
    /** @brief Starts the timer with the first refresh due at once; false when the interval is below 2 s. */
    void start();
    void stop();
    bool active() const;
    /** @brief One tick of the timer: refreshes when the trigger is due. */
    void tick();

    qint64 trigger() const { return m_trigger; }
    qint64 triggerAfterSecs(qint64 seconds) const;
    bool triggerDue(qint64 trigger) const;

    /** @brief Asks the platform for traffic figures from the next refresh on (at once when none runs). */
    void setTrafficWanted(bool wanted);
    bool trafficWanted() const { return m_trafficWanted; }
    /** @brief The comparison starts afresh with the next snapshot (once back, for a refresh comparing now). */
    void resetLiveView();

private:
    void assertOwnerThread() const;
    std::unique_ptr<Refresh> makeRefresh(bool timed);
    void runRefresh(Refresh& refresh); // any thread: no widgets, none of the controller's other state
    void startBackground(bool timed);
    void backgroundDone();
    void finish(std::unique_ptr<Refresh> done);

    ConnPlatform& m_conns;
    ProcessPlatform& m_processes;
    LiveView& m_liveView;
    Clock& m_clock;
    ChoicesFn m_choices;
    ShowFn m_show;
    QTimer* m_timer;
    qint64 m_trigger = TriggerDisabled;
    bool m_background = false;
    std::unique_ptr<Refresh> m_refresh; ///< the background refresh under way
    std::thread m_disposal;             ///< frees what the last background refresh replaced
    bool m_refreshAgain = false;        ///< "Once" or a tick came while one ran: another follows it
    bool m_timedAgain = false;          ///< the one that follows is the timer's
    bool m_liveResetWanted = false;     ///< the highlight switch moved while a refresh compared
    TrafficTracker m_trafficTracker;    ///< used by the refresh under way only
    bool m_trafficWanted = false;
    bool m_trafficResetWanted = false;  ///< the next refresh forgets the counts before (they are stale)
};
