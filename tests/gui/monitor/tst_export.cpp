// The window's export commands (JSON, HTML, workbook) through the fake seam, and the command line's
// --format/-o writing the same bytes for the same rows.
#include "CommonFunctions.h"
#include "ConnPlatform.h"
#include "ExportActions.h"
#include "FileDateStamp.h"
#include "FileSizeLimit.h"
#include "JsonWriter.h"
#include "MonitorTableModel.h"
#include "CommandTable.h"
#include "TFrmLinkwatchT.h"
#include "export/XlsxSheet.h"
#include "gui/WindowFixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

namespace {

const QDateTime kMay17(QDate(2024, 5, 17), QTime(10, 30, 44));

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QByteArray fixture(const char* name)
{
    return readFile(QStringLiteral(LINKWATCH_TEST_DATA "/") + QLatin1String(name));
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readBack(FILE* f)
{
    std::fflush(f);
    std::rewind(f);
    QByteArray bytes;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, qsizetype(n));
    return bytes;
}

} // namespace

class TestExport : public QObject
{
    Q_OBJECT

private:
    std::optional<WindowFixture> fx;
    QTemporaryDir* home = nullptr;
    FakeSeam* seam = nullptr;
    FakeClock* clock = nullptr;
    FakePlatforms* fakes = nullptr;
    FakeConnPlatform* fake = nullptr;
    TFrmLinkwatchT* w = nullptr;

    QString homePath(const QString& rel) const { return home->path() + QLatin1Char('/') + rel; }

    void setRows(const QStringList& texts)
    {
        Model(w)->setRows(std::vector<QString>(texts.begin(), texts.end()));
    }
    void setOneRow(const QString& process)
    {
        setRows({"TCP", "192.168.1.10:<50123>", "93.184.216.34:https", "established", process, "17.05.2024 10:30:44"});
    }
    void setManyRows(int count)
    {
        QStringList texts;
        for (int i = 0; i < count; ++i)
            texts << "TCP" << QString("10.0.0.%1:<%2>").arg(i % 250).arg(40000 + i) << "203.0.113.7:https"
                  << "established" << QString("%1:some-process").arg(1000 + i) << "17.05.2024 10:30:44";
        setRows(texts);
    }

private slots:
    void init()
    {
        InitFormatSettings();
        // No dot anywhere in the path, so the address pattern sees only the file's own dots.
        fx.emplace();
        home = &fx->home;
        QVERIFY(home->isValid());
        QVERIFY(!home->path().contains(QLatin1Char('.')));
        seam = &fx->seam;
        clock = &fx->clock;
        fakes = &fx->fakes;
        fake = &fakes->conns;
        w = fx->makeWindow();
        w->show();
    }
    void cleanup() { fx.reset(); }

    void emptyTableDoesNothingAtAll()
    {
        w->SBExportJSONClick();
        w->SBHtmlClick();
        w->BExcelClick();
        QVERIFY(seam->fileDialogProposals.isEmpty());
        QVERIFY(seam->messages.isEmpty());
        QVERIFY(seam->openedUrls.isEmpty());
        QCOMPARE(seam->busyCalls, 0);
        QCOMPARE(QDir(home->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    void jsonExportProposesStampedNameAndWritesTheTable()
    {
        setOneRow(QString::fromUtf8("4242:caf\u00e9.exe"));
        const QString chosen = homePath("JSON/mine.JSON");
        seam->nextFileNames << chosen;
        const qint32 before = FileDateStamp(QDateTime::currentDateTime());
        w->SBExportJSONClick();
        const qint32 after = FileDateStamp(QDateTime::currentDateTime());

        QCOMPARE(seam->fileDialogProposals.size(), 1);
        const QRegularExpression name(QRegularExpression::escape(homePath("JSON/LinkwatchT_")) +
                                      QStringLiteral("(-?\\d+)\\.JSON$"));
        const auto m = name.match(seam->fileDialogProposals[0]);
        QVERIFY2(m.hasMatch(), qPrintable(seam->fileDialogProposals[0]));
        const qint32 stamp = m.captured(1).toInt();
        QVERIFY(stamp == before || stamp == after);
        QCOMPARE(readFile(chosen), fixture("export_one_row.json"));
        QCOMPARE(seam->busyCalls, 1);
        QCOMPARE(seam->busyDepth, 0);
        QVERIFY(seam->messages.isEmpty());
        QVERIFY(seam->openedUrls.isEmpty()); // nothing is opened after a JSON export
    }

    void jsonNameForAFixedTimeAndATypedNameWithoutExtension()
    {
        setOneRow("1:x");
        const MonitorExportTable table(*Model(w));
        seam->nextFileNames << homePath("JSON/typed");
        ExportToJSON(table, "LinkwatchT", *seam, kMay17);
        ExportToJSON(table, "LinkwatchT", *seam, kMay17.addSecs(1)); // cancelled; same two seconds
        QCOMPARE(seam->fileDialogProposals, QStringList({homePath("JSON/LinkwatchT_1488016342.JSON"),
                                                         homePath("JSON/LinkwatchT_1488016342.JSON")}));
        QVERIFY(QFile::exists(homePath("JSON/typed.JSON")));
        QCOMPARE(QDir(homePath("JSON")).entryList(QDir::Files), QStringList({"typed.JSON"}));
        QCOMPARE(seam->busyCalls, 1); // not for the cancelled one
    }

    void htmlExportWritesEscapedDocumentAndOpensIt()
    {
        setOneRow("4242:Tom & \"Jerry\".exe");
        const QString chosen = homePath("HTML/x.html");
        seam->nextFileNames << chosen;
        w->SBHtmlClick();
        QCOMPARE(seam->fileDialogProposals.size(), 1);
        QVERIFY(QRegularExpression(QRegularExpression::escape(homePath("HTML/LinkwatchT_")) + "-?\\d+\\.html$")
                    .match(seam->fileDialogProposals[0])
                    .hasMatch());
        QCOMPARE(readFile(chosen), fixture("export_one_row.html"));
        QCOMPARE(seam->openedUrls, QList<QUrl>({QUrl::fromLocalFile(chosen)}));
        QVERIFY(seam->messages.isEmpty());

        ExportToHTML(MonitorExportTable(*Model(w)), "LinkwatchT", *seam, false, kMay17);
        QCOMPARE(seam->fileDialogProposals.last(), homePath("HTML/LinkwatchT_1488016342.html"));

        // No program takes the page: the file stays and a box says where it is.
        seam->openUrlResult = false;
        seam->nextFileNames << chosen;
        w->SBHtmlClick();
        QCOMPARE(seam->messages.size(), 1);
        QCOMPARE(seam->messages[0].first, MsgKind::Error);
        QCOMPARE(seam->messages[0].second,
                 "The page was saved as \"" + chosen + "\", but no program could be started to open it.");
    }

    void htmlPathFailingThePatternIsWrittenAndWarned()
    {
        setOneRow("1:x");
        const QString chosen = homePath("HTML/ .html");
        seam->nextFileNames << chosen;
        w->SBHtmlClick();
        QVERIFY(QFile::exists(chosen));
        QVERIFY(seam->openedUrls.isEmpty());
        QCOMPARE(seam->messages.size(), 1);
        QCOMPARE(seam->messages[0].first, MsgKind::Warning);
        QCOMPARE(seam->messages[0].second, "Invalid url!\n\r" + chosen);
    }

    void excelExportWritesWorkbookIntoXlsxFolderAndOpensIt()
    {
        setRows({"TCP", "10.0.0.5:<50000>", "203.0.113.7:https", "established", "11:curl", "", //
                 "UDP", "0.0.0.0:mdns", "", "", "12:avahi & co", ""});
        const MonitorExportTable table(*Model(w));
        ExportToExcel(table, "LinkwatchT", *seam, kMay17);
        ExportToExcel(table, "LinkwatchT", *seam, kMay17); // same stamp: a new name, the first stays
        const QString first = homePath("XLSX/LinkwatchT_1488016342.xlsx");
        const QString second = homePath("XLSX/LinkwatchT_1488016342_2.xlsx");
        QCOMPARE(seam->openedUrls, QList<QUrl>({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)}));
        QVERIFY(seam->fileDialogProposals.isEmpty());
        QVERIFY(seam->messages.isEmpty());
        QCOMPARE(seam->busyCalls, 2);
        QCOMPARE(seam->busyDepth, 0);

        const XlsxSheet sheet = XlsxSheet::read(first);
        QVERIFY(sheet.ok);
        QCOMPARE(sheet.cells.value("A1"), QString("Proto"));
        QCOMPARE(sheet.cells.value("F1"), QString("Created"));
        QCOMPARE(sheet.cells.value("B2"), QString("10.0.0.5:<50000>"));
        QCOMPARE(sheet.cells.value("E3"), QString("12:avahi & co"));
        QVERIFY(sheet.bold.value("A1") && sheet.boldRows.value(1) && !sheet.bold.contains("G1") &&
                !sheet.bold.value("A2"));
        QVERIFY(sheet.widths.value(2) > sheet.widths.value(1));

        seam->openUrlResult = false;
        w->BExcelClick();
        QCOMPARE(seam->messages.size(), 1);
        QCOMPARE(seam->messages[0].first, MsgKind::Error);
        QVERIFY(seam->messages[0].second.contains(homePath("XLSX/LinkwatchT_")));
    }

    void failedWritesKeepTheOldFileAndSayWhy()
    {
        setManyRows(200);
        const QString json = homePath("JSON/old.JSON");
        const QString html = homePath("HTML/old.html");
        QVERIFY(QDir().mkpath(homePath("JSON")) && QDir().mkpath(homePath("HTML")));
        writeFile(json, "old json");
        writeFile(html, "old html");
        seam->nextFileNames << json << html;
        {
            FileSizeLimit limit(4096);
            w->SBExportJSONClick();
            w->SBHtmlClick();
            w->BExcelClick();
        }
        QCOMPARE(readFile(json), QByteArray("old json"));
        QCOMPARE(readFile(html), QByteArray("old html"));
        QCOMPARE(seam->messages.size(), 3);
        for (const auto& [kind, text] : seam->messages) {
            QCOMPARE(kind, MsgKind::Error);
            QVERIFY2(text.startsWith("Cannot create file \"") && text.endsWith("File too large"), qPrintable(text));
        }
        QVERIFY(seam->openedUrls.isEmpty()); // neither the page nor the workbook is opened
        for (const FakeSeam::Box& box : seam->boxes)
            QCOMPARE(box.busyDepth, 0);
        QCOMPARE(QDir(homePath("JSON")).entryList(QDir::Files | QDir::Hidden), QStringList({"old.JSON"}));
        QCOMPARE(QDir(homePath("XLSX")).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void folderThatCannotBeMadeEndsBeforeTheDialog()
    {
        setOneRow("1:x");
        writeFile(homePath("blocker"), "a file, not a folder");
        qputenv("LINKWATCH_HOME", QFile::encodeName(homePath("blocker/home")));
        seam->nextFileNames << homePath("never.JSON");
        w->SBExportJSONClick();
        w->SBHtmlClick();
        w->BExcelClick();
        QVERIFY(seam->fileDialogProposals.isEmpty());
        QCOMPARE(seam->messages.size(), 3);
        QVERIFY2(seam->messages[0].second.startsWith("Cannot create folder \"" + homePath("blocker/home/JSON")),
                 qPrintable(seam->messages[0].second));
        for (const FakeSeam::Box& box : seam->boxes)
            QVERIFY2(box.busyDepth == 0, qPrintable(box.text)); // a box under the busy cursor looks frozen
        QVERIFY(seam->openedUrls.isEmpty());
    }

    void commandLineWritesTheWindowsBytesForTheSameRows()
    {
        fake->tables[EndpointTable::Tcp4] = {FakeConnPlatform::endpoint("127.0.0.1", 80, "0.0.0.0", 0, 2, 10),
                                             FakeConnPlatform::endpoint("10.0.0.5", 50000, "203.0.113.7", 443, 5, 11)};
        fake->tables[EndpointTable::Tcp6] = {};
        fake->tables[EndpointTable::Udp4] = {FakeConnPlatform::endpoint("0.0.0.0", 5353, "0.0.0.0", 0, 0, 12)};
        fake->tables[EndpointTable::Udp6] = {};
        fake->paths = {{10, "/usr/sbin/nginx"}, {11, "/usr/bin/caf\u00e9 & <co>"}, {12, "/usr/sbin/avahi-daemon"}};
        w->doIpConnUpdateClick();
        QCOMPARE(Model(w)->recordCount(), 3);
        seam->nextFileNames << homePath("w.JSON") << homePath("w.html");
        w->SBExportJSONClick();
        w->SBHtmlClick();
        w->BExcelClick();

        auto run = [this](const QStringList& args, QByteArray* outText = nullptr, QByteArray* errText = nullptr) {
            FILE* out = std::tmpfile();
            FILE* err = std::tmpfile();
            std::vector<std::string> arguments{"linkwatch", "--snapshot"};
            for (const QString& a : args)
                arguments.push_back(a.toStdString());
            const int rc = RunCommandLine(fakes->platforms(), arguments, out, err);
            if (outText)
                *outText = readBack(out);
            if (errText)
                *errText = readBack(err);
            std::fclose(out);
            std::fclose(err);
            return rc;
        };
        QCOMPARE(run({"--format", "json", "-o", homePath("c.json")}), 0);
        QCOMPARE(readFile(homePath("c.json")), readFile(homePath("w.JSON")));
        QByteArray stdoutJson;
        QCOMPARE(run({"--format", "json"}, &stdoutJson), 0);
        QCOMPARE(stdoutJson, readFile(homePath("w.JSON")));
        QCOMPARE(run({"--format", "html", "-o", homePath("c.html")}), 0);
        QCOMPARE(readFile(homePath("c.html")), readFile(homePath("w.html")));
        QCOMPARE(run({"--format", "xlsx", "-o", homePath("c.xlsx")}), 0);
        QCOMPARE(seam->openedUrls.size(), 2);
        const XlsxSheet fromWindow = XlsxSheet::read(seam->openedUrls.last().toLocalFile());
        const XlsxSheet fromCli = XlsxSheet::read(homePath("c.xlsx"));
        QVERIFY(fromWindow.ok && !fromWindow.cells.isEmpty());
        QCOMPARE(fromCli.cells, fromWindow.cells);
        QCOMPARE(fromCli.widths, fromWindow.widths);

        // tsv stays the default; the misuses end with 2 and a message.
        QByteArray tsv;
        QCOMPARE(run({}, &tsv), 0);
        QVERIFY(tsv.startsWith("Proto\tLocal IP and Port\tRemote IP and Port\tState\tProcess Id and Name\tCreated\n"));
        QCOMPARE(tsv.count('\n'), 4);
        QByteArray err;
        QCOMPARE(run({"--format", "xlsx"}, nullptr, &err), 2);
        QVERIFY(err.contains("needs -o"));
        QCOMPARE(run({"--format", "csv"}, nullptr, &err), 2);
        QVERIFY(err.contains("tsv, json, html or xlsx"));
        QCOMPARE(run({"--format", "json", "-o", homePath("no/such/dir/x.json")}, nullptr, &err), 1);
        QVERIFY(err.contains("Cannot create file"));
    }
};

QTEST_MAIN(TestExport)
#include "tst_export.moc"
