#pragma once

#include "ConnChangeTracker.h"
#include "ConnInfo.h"
#include "TrafficColumns.h"

#include <QString>

#include <atomic>
#include <memory>
#include <vector>

class ConnChangeTracker;
class MonitorTableModel;
class QBoxLayout;
class QLineEdit;
class QWidget;
class SockDestroyListener;

/**
 * @brief The live view of the monitor table: rows new since the last refresh, closed ones kept for one
 * more refresh, and short connections from the kernel's destroy notifications. The window hands it each
 * snapshot and shows the count text it returns.
 */
class LiveView
{
public:
    /** @brief Without a listener short connections are not shown. */
    explicit LiveView(SockDestroyListener* listener);
    ~LiveView();

    /**
     * @brief Puts the snapshot with its changes (and with traffic, each row's figures) into the model; returns the
     * status-bar count text. The comparison keeps the rows, shared, for the next one.
     */
    QString showChanges(MonitorTableModel& model, const std::shared_ptr<const TConnRows>& rows, int family, int type,
                        bool traffic = false);

    /** @brief The table of one snapshot with its change marks, made off the user-interface thread. */
    struct Table
    {
        std::vector<QString> cells;
        std::vector<RowChange> changes;
        std::vector<RowTraffic> traffic; ///< per row when asked for; a closed row keeps its last counts, no rates
        QString counts; ///< the status-bar count text, without the note on short connections
    };
    /** @brief The short connections ended since the last call (user-interface thread). */
    std::vector<DestroyedSocket> takeDestroyed();
    /**
     * @brief Compares a snapshot with the one before and makes its table. Touches only the comparison, so a
     * refresh thread may run it while nothing else uses this live view's comparison.
     */
    Table compare(const std::shared_ptr<const TConnRows>& rows, int family, int type,
                  const std::vector<DestroyedSocket>& destroyed, bool traffic = false);
    /** @brief The status-bar text of a compared table: its counts, the first time with the note on short connections. */
    QString countText(const Table& table);
    /** @brief The timer started: listens for short connections (a failure is told once by showChanges). */
    void timerStarted();
    void timerStopped();
    /** @brief The next snapshot starts afresh, with nothing to compare against. */
    void reset();

    /** @brief The status-bar count text of a table without change marks. */
    static QString endpointCount(qsizetype rows);
    /** @brief Adds the labelled filter field to a layout; Esc in it empties it. */
    static QLineEdit* addFilterField(QBoxLayout& layout, QWidget* parent);

private:
    SockDestroyListener* m_listener;
    std::unique_ptr<ConnChangeTracker> m_changes;
    QString m_shortConnectionsNote; ///< said once in the status bar when short connections cannot be shown
    bool m_toldShortConnections = false;
    std::atomic<bool> m_comparing{false}; ///< a comparison runs (asserted: never two, never a reset meanwhile)
};
