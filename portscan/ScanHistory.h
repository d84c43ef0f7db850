#pragma once

#include "ScanChecks.h"

#include <QSqlDatabase>
#include <QString>

#include <vector>

/// One row of the scan history: the criteria of a scan.
struct HistoryRow
{
    QString host;
    int fromPort = 1;
    int toPort = 1;
    int knowPort = 0;
    int isPortList = 0;
    QString portList;
};

/**
 * @brief The scan history in the SQLite file "portscan.db3" of a folder. Every operation returns false
 * with the database's own message in `error` when it fails.
 */
class ScanHistory
{
public:
    explicit ScanHistory(const QString& folder);
    ~ScanHistory();
    ScanHistory(const ScanHistory&) = delete;
    ScanHistory& operator=(const ScanHistory&) = delete;

    /** @brief The database file. */
    QString fileName() const;
    /** @brief Closes the connection if open and opens the database file (created when missing). */
    bool ConnectDB(QString* error);
    /** @brief Opens the database and makes sure the table and its unique index exist; stays open. */
    bool CreateDatabase(QString* error);
    /** @brief Records criteria, replacing an identical row; closes the connection. */
    bool InsertHistory(const HistoryRow& row, QString* error);
    /** @brief All rows ordered by host text. */
    bool readRows(std::vector<HistoryRow>& rows, QString* error);
    /** @brief Deletes the row with exactly these values. */
    bool deleteRow(const HistoryRow& row, QString* error);
    /** @brief Deletes every row; closes the connection. */
    bool clear(QString* error);
    /** @brief Closes the connection. */
    void close();
    bool isOpen() const;

private:
    bool exec(const QString& statement, const HistoryRow* row, QString* error);

    QString m_folder;
    QString m_connectionName;
};

/** @brief The history row of criteria. */
HistoryRow HistoryRowOf(const ScanCriteria& criteria);
