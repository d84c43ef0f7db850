#pragma once

#include "ConnInfo.h"
#include "ConnectionRates.h"
#include "TrafficTracker.h"

#include <QAbstractTableModel>
#include <QDockWidget>
#include <QHash>
#include <QPair>
#include <QWidget>

#include <deque>
#include <vector>

class QBoxLayout;
class QSortFilterProxyModel;
class QTableView;

/// The traffic totals of each process over its TCP connections, one row per owner.
class ProcessTrafficModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    /** @brief The raw value of a cell (bytes, bytes per second, a count), for numeric sorting. */
    static constexpr int SortRole = Qt::UserRole + 1;
    enum Column { Process, Connections, Sent, Received, SendRate, ReceiveRate, Retransmits, ColumnCount };

    explicit ProcessTrafficModel(QObject* parent = nullptr);

    void setTotals(std::vector<ProcessTraffic> totals);
    const std::vector<ProcessTraffic>& totals() const { return m_totals; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<ProcessTraffic> m_totals;
};

/**
 * @brief The send and receive rate of the last minutes as two lines over a time axis (seconds before now) and a
 * rate axis in human units.
 */
class RateGraph : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 kSpanMs = ConnectionRates::kSpanMs;

    explicit RateGraph(QWidget* parent = nullptr);
    void setSamples(QString title, std::deque<RateSample> samples);
    const std::deque<RateSample>& samples() const { return m_samples; }
    const QString& title() const { return m_title; }
    QSize sizeHint() const override { return {480, 160}; }
    QSize minimumSizeHint() const override { return {240, 110}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    std::deque<RateSample> m_samples;
};

/**
 * @brief The traffic dock: totals per process (sortable) and the rate graph of what was chosen last: a process
 * in its table, a connection in the main table (until the connection goes), or else the whole machine. Fed
 * with each refresh's figures after the rates are set.
 */
class TrafficDock : public QDockWidget
{
    Q_OBJECT
public:
    explicit TrafficDock(QWidget* parent = nullptr);

    /** @brief Takes a refresh's rows (with rates) at clock time nowMs. */
    void update(const TConnRows& rows, qint64 nowMs);
    /**
     * @brief Takes a refresh's figures at clock time nowMs: the totals per process and of the machine, and the
     * figures of each table row for the connection graph.
     */
    void update(std::vector<ProcessTraffic> totals, const TrafficTotals& machine,
                const std::vector<RowTraffic>& connections, qint64 nowMs);
    /**
     * @brief Graphs one connection under the title; socketId 0 for a row without figures (the title says why).
     * When the connection goes, the graph goes back to the selected process or the machine.
     */
    void showConnection(uint64_t socketId, const QString& title);
    /** @brief The connection the graph shows (0 when it shows none). */
    uint64_t shownConnection() const { return m_graphed == Graphed::Connection ? m_connection : 0; }
    const ConnectionRates& connectionRates() const { return m_connections; }
    /** @brief Forgets the history (the rates start afresh). */
    void clear();

    ProcessTrafficModel* model() const { return m_model; }
    QTableView* view() const { return m_view; }
    RateGraph* graph() const { return m_graph; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    using Key = QPair<uint32_t, QString>;
    /** @brief Totals beside the graph when docked below or above the table, one above the other otherwise. */
    void arrangeParts();
    enum class Graphed { Machine, Process, Connection };
    void showGraph();
    void addSample(std::deque<RateSample>& history, qint64 nowMs, const TrafficTotals& t);

    QBoxLayout* m_layout;
    ProcessTrafficModel* m_model;
    QSortFilterProxyModel* m_proxy;
    QTableView* m_view;
    RateGraph* m_graph;
    std::deque<RateSample> m_machine;
    QHash<Key, std::deque<RateSample>> m_processes;
    ConnectionRates m_connections;
    Graphed m_graphed = Graphed::Machine;
    uint64_t m_connection = 0;
    QString m_connectionTitle;
};

/** @brief The status-bar text of the machine's total TCP rates ("TCP send 1.20 kB/s, receive 300 B/s"). */
QString TrafficStatusText(const TrafficTotals& totals);
