#pragma once

#include "ConnInfo.h"
#include "TrafficTracker.h"

#include <QAbstractTableModel>
#include <QDockWidget>
#include <QHash>
#include <QPair>
#include <QWidget>

#include <deque>
#include <vector>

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

/// One point of a rate graph.
struct RateSample
{
    qint64 ms;          ///< clock time of the refresh
    double send;        ///< bytes per second
    double receive;
};

/**
 * @brief The send and receive rate of the last minutes as two lines over a time axis (seconds before now) and a
 * rate axis in human units.
 */
class RateGraph : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 kSpanMs = 5 * 60 * 1000;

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
 * @brief The traffic dock: totals per process (sortable) and the rate graph of the selected process, or of the
 * whole machine when none is selected. Fed with each refresh's rows after the rates are set.
 */
class TrafficDock : public QDockWidget
{
    Q_OBJECT
public:
    explicit TrafficDock(QWidget* parent = nullptr);

    /** @brief Takes a refresh's rows (with rates) at clock time nowMs. */
    void update(const TConnRows& rows, qint64 nowMs);
    /** @brief Forgets the history (the rates start afresh). */
    void clear();

    ProcessTrafficModel* model() const { return m_model; }
    QTableView* view() const { return m_view; }
    RateGraph* graph() const { return m_graph; }

private:
    using Key = QPair<uint32_t, QString>;
    void showGraph();
    void addSample(std::deque<RateSample>& history, qint64 nowMs, const TrafficTotals& t);

    ProcessTrafficModel* m_model;
    QSortFilterProxyModel* m_proxy;
    QTableView* m_view;
    RateGraph* m_graph;
    std::deque<RateSample> m_machine;
    QHash<Key, std::deque<RateSample>> m_processes;
};

/** @brief The status-bar text of the machine's total TCP rates ("TCP send 1.20 kB/s, receive 300 B/s"). */
QString TrafficStatusText(const TrafficTotals& totals);
