// The table writers: JSON and HTML byte for byte, value rules per field type, the workbook read back,
// and files that are replaced only when the new one is complete.
#include "CommonFunctions.h"
#include "FileSizeLimit.h"
#include "HtmlWriter.h"
#include "JsonWriter.h"
#include "SafeWrite.h"
#include "XlsxSheet.h"
#include "XlsxWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

const QStringList kMonitorNames = {
    QStringLiteral("Proto"), QStringLiteral("Local IP and Port"),   QStringLiteral("Remote IP and Port"),
    QStringLiteral("State"), QStringLiteral("Process Id and Name"), QStringLiteral("Created")};

TextExportTable monitorRow(const QString& process)
{
    return TextExportTable(kMonitorNames, {QStringLiteral("TCP"), QStringLiteral("192.168.1.10:<50123>"),
                                           QStringLiteral("93.184.216.34:https"), QStringLiteral("established"),
                                           process, QStringLiteral("17.05.2024 10:30:44")});
}

QByteArray fixture(const char* name)
{
    QFile f(QStringLiteral(LINKWATCH_TEST_DATA "/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QByteArray jsonString(const QString& text)
{
    QByteArray out;
    AppendJsonString(out, text);
    return out;
}

// The one JSON value of a one-field table.
QByteArray jsonValue(ExportFieldType type, const QVariant& v)
{
    VariantExportTable t({{QStringLiteral("v"), {}, type}});
    t.appendRow({v});
    const QByteArray json = DataSetToJSON(t);
    const QByteArray head = "\xEF\xBB\xBF[{\"v\":";
    EXPECT_TRUE(json.startsWith(head));
    EXPECT_TRUE(json.endsWith("}]\r\n"));
    return json.mid(head.size(), json.size() - head.size() - 4);
}

QStringList filesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

class ExportWriters : public ::testing::Test
{
protected:
    void SetUp() override { InitFormatSettings(); }
};

} // namespace

TEST_F(ExportWriters, JsonOfOneMonitorRowMatchesFixture)
{
    EXPECT_EQ(DataSetToJSON(monitorRow(QStringLiteral("4242:caf\u00e9.exe"))), fixture("export_one_row.json"));
}

TEST_F(ExportWriters, JsonEscapesLeaveOnlyAscii)
{
    const struct
    {
        QString text;
        QByteArray json;
    } cases[] = {
        {QStringLiteral("say \"hi\""), R"("say \"hi\"")"},
        {QStringLiteral("C:\\Windows"), R"("C:\\Windows")"},
        {QStringLiteral("a/b\x7f"), "\"a/b\x7f\""},
        {QString::fromUtf16(u"\b\t\n\f\r"), R"("\b\t\n\f\r")"},
        {QString::fromUtf16(u"\u0001\u001f\u000b"), R"("\u0001\u001F\u000B")"},
        {QStringLiteral("caf\u00e9"), R"("caf\u00E9")"},
        {QString::fromUtf16(u"\u0080\u20ac\uffff"), R"("\u0080\u20AC\uFFFF")"},
        {QString::fromUcs4(U"x\U0001F600y"), R"("x\uD83D\uDE00y")"},
        {QString(), R"("")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jsonString(c.text), c.json) << c.text.toStdString();
}

TEST_F(ExportWriters, JsonValuesFollowTheFieldType)
{
    const struct
    {
        ExportFieldType type;
        QVariant value;
        QByteArray json;
    } cases[] = {
        {ExportFieldType::Integer, qint64(-9007199254740993LL), "-9007199254740993"},
        {ExportFieldType::Integer, QVariant(), "null"},
        {ExportFieldType::Boolean, true, "true"},
        {ExportFieldType::Boolean, false, "false"},
        {ExportFieldType::Float, 3.0, "3.0"},
        {ExportFieldType::Float, -2.5, "-2.5"},
        {ExportFieldType::Float, 0.1, "0.1"},
        {ExportFieldType::Float, 0.0, "0.0"},
        {ExportFieldType::Float, 1.0 / 3.0, "0.333333333333333"},
        {ExportFieldType::Float, 123456789012345.0, "123456789012345.0"},
        {ExportFieldType::Float, 1234567890123456789.0, "1.23456789012346E18"},
        {ExportFieldType::Float, 1e20, "1E20"},
        {ExportFieldType::Float, 0.00001, "0.00001"},
        {ExportFieldType::Float, 1.5e-7, "1.5E-7"},
        {ExportFieldType::Float, std::nan(""), "null"}, // JSON has no NaN: null keeps the file readable
        {ExportFieldType::Float, QVariant(), "null"},
        {ExportFieldType::Date, QDate(2024, 5, 17), R"("17.05.2024")"},
        {ExportFieldType::Date, QDateTime(QDate(2024, 5, 17), QTime(10, 30, 44)), R"("17.05.2024 10:30:44")"},
        {ExportFieldType::Date, QVariant(), "null"},
        {ExportFieldType::Text, QStringLiteral("x"), R"("x")"},
        {ExportFieldType::Text, QVariant(), "null"},
    };
    // Numbers are the same under a locale with a decimal comma (set up by scripts/setup.sh).
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        if (!std::setlocale(LC_NUMERIC, locale)) {
            ADD_FAILURE() << locale << " is not installed; run scripts/setup.sh";
            continue;
        }
        for (const auto& c : cases)
            EXPECT_EQ(jsonValue(c.type, c.value), c.json) << locale << " " << c.value.toString().toStdString();
        EXPECT_EQ(FormatGeneralFloat(1.2345), QStringLiteral("1.2345")) << locale;
    }
    std::setlocale(LC_NUMERIC, "C");
}

TEST_F(ExportWriters, JsonOfSeveralRowsAndOfNoRows)
{
    TextExportTable two(QStringList{QStringLiteral("a"), QStringLiteral("b\"")},
                        {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("")});
    EXPECT_EQ(DataSetToJSON(two),
              QByteArray("\xEF\xBB\xBF[{\"a\":\"1\",\"b\\\"\":\"2\"},{\"a\":\"3\",\"b\\\"\":\"\"}]\r\n"));
    EXPECT_EQ(DataSetToJSON(TextExportTable(kMonitorNames, {})), QByteArray("\xEF\xBB\xBF[]\r\n"));
}

TEST_F(ExportWriters, HtmlOfOneMonitorRowMatchesFixtureWithMarkupEscaped)
{
    EXPECT_EQ(DataSetToHTMLFileBytes(monitorRow(QStringLiteral("4242:Tom & \"Jerry\".exe"))),
              fixture("export_one_row.html"));
}

TEST_F(ExportWriters, HtmlCellsFollowTheFieldType)
{
    VariantExportTable t({{QStringLiteral("n"), QStringLiteral("N<o>"), ExportFieldType::Integer},
                          {QStringLiteral("f"), {}, ExportFieldType::Float},
                          {QStringLiteral("d"), {}, ExportFieldType::Date},
                          {QStringLiteral("hidden"), {}, ExportFieldType::Text, false},
                          {QStringLiteral("b"), {}, ExportFieldType::Boolean}});
    t.appendRow({42, 2.5, QDate(2024, 5, 17), QStringLiteral("secret"), true});
    t.appendRow({QVariant(), QVariant(), QVariant(), QStringLiteral("secret"), false});
    const QString right = QStringLiteral("<td style=\"white-space: nowrap\" align=\"right\">&nbsp;");
    const QString text = QStringLiteral("<td style=\"white-space: nowrap\">&nbsp;");
    const QString th = QStringLiteral("<th style=\"white-space: nowrap; background:#e0e0e0;\">");
    const QString expected =
        QStringLiteral(
            "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head></head><body><table border=1 width=\"100%\">") +
        QStringLiteral("<tr>") + th + QStringLiteral("N&lt;o&gt;</th>") + th + QStringLiteral("f</th>") + th +
        QStringLiteral("d</th>") + th + QStringLiteral("b</th></tr>") + QStringLiteral("<tr>") + right +
        QStringLiteral("42</td>") + right + QStringLiteral("2.5</td>") + right + QStringLiteral("17.05.2024</td>") +
        text + QStringLiteral("True</td></tr>") + QStringLiteral("<tr>") + right + QStringLiteral("</td>") + right +
        QStringLiteral("0</td>") + right + QStringLiteral("</td>") + text + QStringLiteral("False</td></tr>") +
        QStringLiteral("</table></body>");
    EXPECT_EQ(DataSetToHTML(t, true), expected);
    EXPECT_FALSE(DataSetToHTML(t, false).contains(QStringLiteral("<th")));

    // Text beyond ASCII arrives whole, a character beyond U+FFFF included.
    const QString wide = QString::fromUcs4(U"caf\u00e9 \u20ac \U0001F600 \u4e2d");
    const TextExportTable one(QStringList{QStringLiteral("t")}, {wide});
    EXPECT_TRUE(DataSetToHTML(one, true).contains(QStringLiteral("&nbsp;") + wide + QStringLiteral("</td>")));
    EXPECT_TRUE(DataSetToHTMLFileBytes(one).contains(wide.toUtf8()));
}

TEST_F(ExportWriters, WorkbookReadsBackWithHeaderBoldAndColumnsFitted)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("t.xlsx"));
    const QString longProcess = QStringLiteral("31337:a-rather-long-process-name-for-fitting");
    TextExportTable table(kMonitorNames,
                          {QStringLiteral("TCP"), QStringLiteral("10.0.0.5:<50000>"),
                           QStringLiteral("203.0.113.7:https"), QStringLiteral("established"), longProcess,
                           QStringLiteral("17.05.2024 10:30:44"), QStringLiteral("UDP"), QStringLiteral("0.0.0.0:mdns"),
                           QString(), QString(), QStringLiteral("12:avahi & <co>"), QString()});
    QString error;
    ASSERT_TRUE(DataSetToXLSXFile(table, path, &error)) << error.toStdString();
    EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("t.xlsx")}); // no temporary file left

    const XlsxSheet sheet = XlsxSheet::read(path);
    ASSERT_TRUE(sheet.ok);
    for (int f = 0; f < 6; ++f)
        EXPECT_EQ(sheet.cells.value(XlsxSheet::column(f) + QLatin1Char('1')), kMonitorNames[f]);
    EXPECT_EQ(sheet.cells.value(QStringLiteral("B2")), QStringLiteral("10.0.0.5:<50000>"));
    EXPECT_EQ(sheet.cells.value(QStringLiteral("E2")), longProcess);
    EXPECT_EQ(sheet.cells.value(QStringLiteral("E3")), QStringLiteral("12:avahi & <co>"));
    EXPECT_FALSE(sheet.cells.contains(QStringLiteral("C3"))); // an empty text leaves the cell empty
    EXPECT_FALSE(sheet.cells.contains(QStringLiteral("A4")));

    // Row 1 bold (its fields, and A1:BZ1 through the row's format), nothing else; no cell is written past
    // the last field, so the used range is the table's.
    for (int c = 0; c < 6; ++c)
        EXPECT_TRUE(sheet.bold.value(XlsxSheet::column(c) + QLatin1Char('1'))) << c;
    EXPECT_TRUE(sheet.boldRows.value(1));
    EXPECT_FALSE(sheet.bold.contains(QStringLiteral("G1")));
    EXPECT_EQ(sheet.dimension, QStringLiteral("A1:F3"));
    EXPECT_FALSE(sheet.boldRows.value(2));
    EXPECT_FALSE(sheet.bold.value(QStringLiteral("A2")));
    EXPECT_FALSE(sheet.bold.value(QStringLiteral("E2")));

    // Every filled column fitted to its widest text, header included; the others keep the default.
    EXPECT_EQ(sheet.widths.keys(), (QList<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_GT(sheet.widths.value(5), longProcess.size() * 0.8);
    EXPECT_GT(sheet.widths.value(5), sheet.widths.value(4));
    EXPECT_GT(sheet.widths.value(4), sheet.widths.value(1));
    EXPECT_GT(sheet.widths.value(1), 4.0); // "Proto" in bold is wider than "TCP"
    EXPECT_LT(sheet.widths.value(1), 10.0);
    EXPECT_TRUE(sheet.selection.isEmpty() || sheet.selection == QLatin1String("A1"));
}

TEST_F(ExportWriters, WorkbookFieldsBeyondBZAreWrittenButNotStyled)
{
    QList<ExportColumn> columns;
    QVariantList row;
    for (int f = 0; f < 80; ++f) {
        columns.append({QStringLiteral("f%1").arg(f), {}, ExportFieldType::Text, true});
        row << QStringLiteral("v%1").arg(f);
    }
    VariantExportTable t(columns);
    t.appendRow(row);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wide.xlsx"));
    ASSERT_TRUE(DataSetToXLSXFile(t, path));
    const XlsxSheet sheet = XlsxSheet::read(path);
    EXPECT_EQ(sheet.cells.value(QStringLiteral("CB2")), QStringLiteral("v79"));
    EXPECT_TRUE(sheet.bold.value(QStringLiteral("BZ1")));
    EXPECT_FALSE(sheet.bold.value(QStringLiteral("CA1")));
    EXPECT_TRUE(sheet.widths.contains(78));
    EXPECT_FALSE(sheet.widths.contains(79));
}

TEST_F(ExportWriters, FailedWritesKeepTheOldFileAndLeaveNoTemporary)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.json"));
    ASSERT_TRUE(SafeWriteFile(path, "old contents"));

    std::vector<QString> cells;
    for (int i = 0; i < 600; ++i)
        cells.push_back(QStringLiteral("a long enough text %1").arg(i));
    const TextExportTable big(kMonitorNames, std::move(cells));
    {
        FileSizeLimit limit(4096);
        QString error;
        EXPECT_FALSE(DataSetToJSONFile(big, path, &error));
        EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot create file \"") + path + QStringLiteral("\". ")))
            << error.toStdString();
        EXPECT_TRUE(error.endsWith(QStringLiteral("File too large"))) << error.toStdString();
        EXPECT_FALSE(DataSetToHTMLFile(big, path, &error));
        EXPECT_FALSE(DataSetToXLSXFile(big, path, &error)) << "a workbook this big is above the limit";
        EXPECT_TRUE(error.endsWith(QStringLiteral("File too large"))) << error.toStdString();
    }
    EXPECT_EQ(readFile(path), QByteArray("old contents"));

    QString error;
    EXPECT_FALSE(SafeWriteFileWith(
        path,
        [](const QString& temp, QString* reason) {
            QFile f(temp);
            f.open(QIODevice::WriteOnly);
            f.write("half");
            *reason = QStringLiteral("gave up");
            return false;
        },
        &error));
    EXPECT_TRUE(error.endsWith(QStringLiteral("gave up")));
    EXPECT_EQ(readFile(path), QByteArray("old contents"));
    EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("old.json")});

    // A missing folder is reported, not created behind the caller's back.
    EXPECT_FALSE(SafeWriteFile(dir.filePath(QStringLiteral("nope/x.json")), "x", &error));
    EXPECT_FALSE(DataSetToXLSXFile(big, dir.filePath(QStringLiteral("nope/x.xlsx")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("nope/x.xlsx")));
}

TEST_F(ExportWriters, SuccessfulWriteReplacesTheFileAndKeepsItsRights)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.xlsx"));
    ASSERT_TRUE(SafeWriteFile(path, "old"));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    ASSERT_TRUE(DataSetToXLSXFile(monitorRow(QStringLiteral("1:x")), path));
    EXPECT_TRUE(readFile(path).startsWith("PK"));
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("t.xlsx")});
}
