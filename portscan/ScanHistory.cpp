#include "ScanHistory.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

namespace {

const char* const createTable = "CREATE TABLE IF NOT EXISTS portscanhistory (\n"
                                "HOST CHAR(1024) NOT NULL,\n"
                                "FROMPORT INTEGER NOT NULL DEFAULT 1,\n"
                                "TOPORT INTEGER NOT NULL DEFAULT 1,\n"
                                "KNOWPORT SMALLINT NOT NULL DEFAULT 0,\n"
                                "ISPORTLIST SMALLINT NOT NULL DEFAULT 0,\n"
                                "PORTLIST CHAR(300) NOT NULL)";
const char* const createIndex = "CREATE UNIQUE INDEX IF NOT EXISTS IND_portscanhistory ON portscanhistory "
                                "(HOST,FROMPORT,TOPORT,KNOWPORT,ISPORTLIST,PORTLIST)";
const char* const deleteSame =
    " Delete from portscanhistory where HOST = :HOST and FROMPORT = :FROMPORT and TOPORT = :TOPORT and \n"
    " KNOWPORT = :KNOWPORT and ISPORTLIST = :ISPORTLIST and PORTLIST = :PORTLIST";
const char* const insertRow = "insert into portscanhistory (HOST,FROMPORT,TOPORT,KNOWPORT,ISPORTLIST,PORTLIST) values "
                              "(:HOST,:FROMPORT,:TOPORT,:KNOWPORT,:ISPORTLIST,:PORTLIST)";

std::atomic<int> connectionCounter{0};

} // namespace

HistoryRow HistoryRowOf(const ScanCriteria& criteria)
{
    HistoryRow row;
    row.host = criteria.host;
    row.fromPort = criteria.portFrom;
    row.toPort = criteria.portTo;
    row.knowPort = criteria.mode == ScanMode::KnownPorts ? 1 : 0;
    row.isPortList = criteria.mode == ScanMode::PortList ? 1 : 0;
    row.portList = criteria.portList;
    return row;
}

ScanHistory::ScanHistory(const QString& folder)
    : m_folder(folder), m_connectionName(QStringLiteral("portscanhistory-%1").arg(++connectionCounter))
{
}

ScanHistory::~ScanHistory()
{
    if (QSqlDatabase::contains(m_connectionName)) {
        QSqlDatabase::database(m_connectionName, false).close();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

QString ScanHistory::fileName() const
{
    return QDir(m_folder).filePath(QStringLiteral("portscan.db3"));
}

bool ScanHistory::ConnectDB(QString* error)
{
    close();
    if (!QDir().mkpath(m_folder)) {
        *error = QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(m_folder));
        return false;
    }
    QSqlDatabase db = QSqlDatabase::contains(m_connectionName)
                          ? QSqlDatabase::database(m_connectionName, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(fileName());
    if (!db.open()) {
        *error = QStringLiteral("Cannot open %1: %2").arg(QDir::toNativeSeparators(fileName()), db.lastError().text());
        return false;
    }
    return true;
}

bool ScanHistory::isOpen() const
{
    return QSqlDatabase::contains(m_connectionName) && QSqlDatabase::database(m_connectionName, false).isOpen();
}

void ScanHistory::close()
{
    if (QSqlDatabase::contains(m_connectionName))
        QSqlDatabase::database(m_connectionName, false).close();
}

bool ScanHistory::exec(const QString& statement, const HistoryRow* row, QString* error)
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    if (!query.prepare(statement)) {
        *error = query.lastError().text();
        return false;
    }
    if (row) {
        // A null text would bind as NULL, which the NOT NULL columns refuse.
        query.bindValue(QStringLiteral(":HOST"), row->host.isNull() ? QStringLiteral("") : row->host);
        query.bindValue(QStringLiteral(":FROMPORT"), row->fromPort);
        query.bindValue(QStringLiteral(":TOPORT"), row->toPort);
        query.bindValue(QStringLiteral(":KNOWPORT"), row->knowPort);
        query.bindValue(QStringLiteral(":ISPORTLIST"), row->isPortList);
        query.bindValue(QStringLiteral(":PORTLIST"), row->portList.isNull() ? QStringLiteral("") : row->portList);
    }
    if (!query.exec()) {
        *error = query.lastError().text();
        return false;
    }
    return true;
}

bool ScanHistory::CreateDatabase(QString* error)
{
    return ConnectDB(error) && exec(QString::fromLatin1(createTable), nullptr, error) &&
           exec(QString::fromLatin1(createIndex), nullptr, error);
}

bool ScanHistory::InsertHistory(const HistoryRow& row, QString* error)
{
    // The schema too, so a file removed while the window is open is made again.
    const bool ok = CreateDatabase(error) && exec(QString::fromLatin1(deleteSame), &row, error) &&
                    exec(QString::fromLatin1(insertRow), &row, error);
    close();
    return ok;
}

bool ScanHistory::readRows(std::vector<HistoryRow>& rows, QString* error)
{
    rows.clear();
    if (!isOpen() && !CreateDatabase(error))
        return false;
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("select * from portscanhistory order by host"))) {
        *error = query.lastError().text();
        return false;
    }
    while (query.next()) {
        HistoryRow r;
        r.host = query.value(0).toString();
        r.fromPort = query.value(1).toInt();
        r.toPort = query.value(2).toInt();
        r.knowPort = query.value(3).toInt();
        r.isPortList = query.value(4).toInt();
        r.portList = query.value(5).toString();
        rows.push_back(r);
    }
    return true;
}

bool ScanHistory::deleteRow(const HistoryRow& row, QString* error)
{
    if (!isOpen() && !ConnectDB(error))
        return false;
    return exec(QString::fromLatin1(deleteSame), &row, error);
}

bool ScanHistory::clear(QString* error)
{
    const bool ok = CreateDatabase(error) && exec(QStringLiteral("delete from portscanhistory"), nullptr, error);
    close();
    return ok;
}
