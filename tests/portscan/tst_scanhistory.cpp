// The scan history database and the settings file, in a temporary folder.
#include "ScanHistory.h"
#include "ScanSettings.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

HistoryRow row(const char* host, int from, int to, int known, int isList, const char* list)
{
    return HistoryRow{QString::fromUtf8(host), from, to, known, isList, QString::fromUtf8(list)};
}

QStringList hosts(ScanHistory& history)
{
    std::vector<HistoryRow> rows;
    QString error;
    EXPECT_TRUE(history.readRows(rows, &error)) << error.toStdString();
    QStringList out;
    for (const HistoryRow& r : rows)
        out << r.host + QLatin1Char('/') + r.portList;
    return out;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(ScanHistory, RecordsOneRowPerCriteriaOrderedByHost)
{
    QTemporaryDir dir;
    ScanHistory history(dir.path());
    QString error;
    ASSERT_TRUE(history.CreateDatabase(&error)) << error.toStdString();
    ASSERT_TRUE(QFile::exists(dir.filePath(QStringLiteral("portscan.db3"))));
    ASSERT_TRUE(history.CreateDatabase(&error)); // a second time changes nothing

    ASSERT_TRUE(history.InsertHistory(HistoryRow{QStringLiteral("9.9.9.9"), 1, 1, 1, 0, QString()}, &error))
        << error.toStdString(); // a null list text is stored as an empty one
    ASSERT_TRUE(history.InsertHistory(row("10.0.0.2", 1, 100, 0, 0, ""), &error));
    ASSERT_TRUE(history.InsertHistory(row("10.0.0.2", 1, 100, 0, 0, ""), &error));
    ASSERT_TRUE(history.InsertHistory(row("10.0.0.2", 1, 100, 0, 0, "22"), &error)); // unused list text counts
    ASSERT_TRUE(history.InsertHistory(row("Ärger-host", 1, 1, 0, 1, "22, 80"), &error));
    EXPECT_FALSE(history.isOpen());
    EXPECT_EQ(hosts(history), (QStringList{"10.0.0.2/", "10.0.0.2/22", "9.9.9.9/", "Ärger-host/22, 80"}));

    std::vector<HistoryRow> rows;
    ASSERT_TRUE(history.readRows(rows, &error));
    EXPECT_EQ(rows[2].knowPort, 1);
    EXPECT_EQ(rows[3].isPortList, 1);
    EXPECT_EQ(rows[1].toPort, 100);

    ASSERT_TRUE(history.deleteRow(rows[1], &error));
    EXPECT_EQ(hosts(history), (QStringList{"10.0.0.2/", "9.9.9.9/", "Ärger-host/22, 80"}));
    ASSERT_TRUE(history.clear(&error));
    EXPECT_TRUE(hosts(history).isEmpty());

    // The schema as written: the unique index refuses a second identical row.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(dir.filePath(QStringLiteral("portscan.db3")));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("select sql from sqlite_master where name = 'IND_portscanhistory'")));
        ASSERT_TRUE(q.next());
        EXPECT_TRUE(q.value(0).toString().contains(QStringLiteral("UNIQUE INDEX")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
}

TEST(ScanHistory, UnusableFileReportsItsError)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("portscan.db3")));
    ScanHistory history(dir.path());
    QString error;
    EXPECT_FALSE(history.InsertHistory(row("h", 1, 1, 0, 0, ""), &error));
    EXPECT_FALSE(error.isEmpty());
    error.clear();
    EXPECT_FALSE(history.clear(&error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(ScanSettings, ReadingRules)
{
    QTemporaryDir dir;
    const QString ini = ScanSettingsFile(dir.path());
    EXPECT_EQ(ini, dir.filePath(QStringLiteral("PortScan.Ini")));
    struct Case
    {
        const char* text; // nullptr: no file
        bool showOnlyOpen, saveHistory;
        int timeout;
    };
    const Case cases[] = {
        {nullptr, false, true, 100},
        {"[OTHER]\nCONNECTTIMEOUT=5\n", false, true, 100},
        {"[SETTINGS]\nSHOWONLYOPENPORTS=1\nSAVEHOSTHISTORY=0\nCONNECTTIMEOUT=250\n", true, false, 250},
        {"[settings]\r\nshowonlyopenports = 7\r\nConnectTimeout=0\r\n", true, true, 100},
        {"[SETTINGS]\nSHOWONLYOPENPORTS=yes\nSAVEHOSTHISTORY=\nCONNECTTIMEOUT=abc\n", false, true, 100},
        {"[SETTINGS]\nCONNECTTIMEOUT=-5\n", false, true, 100},
        {"[SETTINGS]\nCONNECTTIMEOUT=1\n", false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(no file)");
        QFile::remove(ini);
        if (c.text)
            writeFile(ini, c.text);
        const ScanSettings s = ReadIni(ini);
        EXPECT_EQ(s.showOnlyOpenPorts, c.showOnlyOpen);
        EXPECT_EQ(s.saveHostHistory, c.saveHistory);
        EXPECT_EQ(s.connectTimeout, c.timeout);
    }
}

TEST(ScanSettings, WriteKeepsOtherLinesAndFailsCleanly)
{
    QTemporaryDir dir;
    const QString ini = ScanSettingsFile(dir.path());
    QString error;
    ASSERT_TRUE(WriteIni(ini, true, false, 120000, &error)) << error.toStdString();
    ScanSettings s = ReadIni(ini);
    EXPECT_TRUE(s.showOnlyOpenPorts);
    EXPECT_FALSE(s.saveHostHistory);
    EXPECT_EQ(s.connectTimeout, 120000);

    // Only the values of the three keys change; every other byte stays, whatever its encoding or line end.
    struct Case
    {
        QByteArray before, after;
    };
    const Case cases[] = {
        {"; mine\n[WINDOW]\nTOP=5\n[SETTINGS]\nCONNECTTIMEOUT=7\n\n[LAST]\nX=1\n",
         "; "
         "mine\n[WINDOW]\nTOP=5\n[SETTINGS]\nCONNECTTIMEOUT=1\nSHOWONLYOPENPORTS=0\nSAVEHOSTHISTORY=1\n\n[LAST]\nX="
         "1\n"},
        {"[OTHER]\r\nNAME=caf\xe9\r\nA=1\rB=2\r\n[settings]\r\nConnectTimeout = 7  \r\nShowOnlyOpenPorts=1\r\n"
         "SaveHostHistory=0\r\n",
         "[OTHER]\r\nNAME=caf\xe9\r\nA=1\rB=2\r\n[settings]\r\nConnectTimeout =1\r\nShowOnlyOpenPorts=0\r\n"
         "SaveHostHistory=1\r\n"},
        {"[SETTINGS]\r\nX=\xff\xfe",
         "[SETTINGS]\r\nX=\xff\xfe\r\nSHOWONLYOPENPORTS=0\r\nSAVEHOSTHISTORY=1\r\nCONNECTTIMEOUT=1\r\n"},
        {"TOP=\x80\r", "TOP=\x80\r\n\n[SETTINGS]\nSHOWONLYOPENPORTS=0\nSAVEHOSTHISTORY=1\nCONNECTTIMEOUT=1\n"},
        {"", "[SETTINGS]\nSHOWONLYOPENPORTS=0\nSAVEHOSTHISTORY=1\nCONNECTTIMEOUT=1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before.toStdString());
        writeFile(ini, c.before);
        ASSERT_TRUE(WriteIni(ini, false, true, 1, &error)) << error.toStdString();
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.after);
        s = ReadIni(ini);
        EXPECT_FALSE(s.showOnlyOpenPorts);
        EXPECT_TRUE(s.saveHostHistory);
        EXPECT_EQ(s.connectTimeout, 1);
    }

    // A folder in the way of the file: the error is told and nothing is harmed.
    const QString blocked = dir.filePath(QStringLiteral("blocked"));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("blocked/PortScan.Ini")));
    error.clear();
    EXPECT_FALSE(WriteIni(ScanSettingsFile(blocked), true, true, 5, &error));
    EXPECT_FALSE(error.isEmpty());
}
