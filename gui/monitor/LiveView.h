#pragma once

#include "ConnInfo.h"

#include <QString>

#include <memory>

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

    /** @brief Puts the snapshot with its changes into the model; returns the status-bar count text. */
    QString showChanges(MonitorTableModel& model, const TConnRows& rows, int family, int type);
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
};
