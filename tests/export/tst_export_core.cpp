// The export texts without Qt: JSON strings and tables, tab-separated fields and the writers module give the
// bytes the toolkit's writers give for the same texts, whatever bytes the texts hold.
#include "CliText.h"
#include "HtmlWriter.h"
#include "JsonText.h"
#include "JsonWriter.h"
#include "TsvText.h"
#include "WritersModule.h"
#include "XlsxSheet.h"
#include "XlsxWriter.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

std::string coreJson(std::string_view utf8)
{
    std::string out;
    AppendJsonUtf8(out, utf8);
    return out;
}

std::string qtJson(std::string_view utf8)
{
    QByteArray out;
    AppendJsonString(out, QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
    return out.toStdString();
}

std::string coreTsv(std::string_view utf8)
{
    std::string out;
    AppendTsvUtf8(out, utf8);
    return out;
}

std::string qtTsv(std::string_view utf8)
{
    QByteArray out;
    AppendTsvField(out, QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
    return out.toStdString();
}

std::string hex(std::string_view bytes)
{
    return QByteArray(bytes.data(), qsizetype(bytes.size())).toHex(' ').toStdString();
}

// The texts of the cases below: escapes, every length of UTF-8 sequence, and byte runs that are no UTF-8.
const std::string_view kTexts[] = {
    "",
    "plain ascii 0123 :<>&/",
    "say \"hi\" C:\\Windows",
    "\b\t\n\f\r\x01\x1f\x0b\x7f",
    "caf\xC3\xA9 \xE2\x82\xAC \xEF\xBF\xBF \xEF\xBF\xBE",
    "x\xF0\x9F\x98\x80y \xF4\x8F\xBF\xBF",
    "\xEF\xBB\xBF"
    "bom first, \xEF\xBB\xBF later",
    "\x80 \xBF \xC0\x80 \xC1\xBF \xC2 \xC2x \xE0\x80\x80 \xE0\xA0 \xED\xA0\x80 \xED\xBF\xBF",
    "\xF0\x80\x80\x80 \xF0\x90\x80 \xF4\x90\x80\x80 \xF5\x80\x80\x80 \xF8\x88\x80\x80\x80 \xFE\xFF",
    "\xE1\x80\xC2\xA9 a\xE2\x82",
    "\xC2\x85 \xC2\x9F \xC2\xA0 end",
};

} // namespace

TEST(ExportCore, TextsMatchTheToolkitWritersByteForByte)
{
    for (std::string_view text : kTexts) {
        EXPECT_EQ(coreJson(text), qtJson(text)) << hex(text);
        EXPECT_EQ(coreTsv(text), qtTsv(text)) << hex(text);
    }
    EXPECT_EQ(coreJson("x\xF0\x9F\x98\x80\xC3\xA9\x80"), R"("x\uD83D\uDE00\u00E9\uFFFD")");
    EXPECT_EQ(coreTsv("a\tb\nc\x7f\xC3\xA9\xFF"), "a b c \xC3\xA9\xEF\xBF\xBD");
}

TEST(ExportCore, EveryShortByteSequenceReadsAsTheToolkitReadsIt)
{
    // Each byte alone and in pairs, and triples and quadruples of the bytes where UTF-8's rules change.
    std::vector<std::string> texts;
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            texts.push_back({char(a), char(b)});
    const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                   0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
    for (unsigned char a : edges)
        for (unsigned char b : edges)
            for (unsigned char c : edges) {
                texts.push_back({char(a), char(b), char(c)});
                for (unsigned char d : {0x41, 0x80, 0x8F, 0x90, 0xBF, 0xC2})
                    texts.push_back({char(a), char(b), char(c), char(d)});
            }
    int failures = 0;
    for (const std::string& text : texts) {
        if (coreJson(text) != qtJson(text) || coreTsv(text) != qtTsv(text)) {
            ADD_FAILURE() << hex(text) << ": json " << coreJson(text) << " / " << qtJson(text);
            if (++failures == 10)
                break;
        }
    }
}

TEST(ExportCore, TableJsonMatchesTheToolkitWriter)
{
    // Two text fields and two numeric ones: whole numbers as numbers, empty as null, as --snapshot --stats writes.
    const std::vector<std::string> names = {"Proto", "Na\"me \xC3\xA9", "Bytes", "Packets"};
    const std::vector<std::string> numbers = {"0",
                                              "12",
                                              " 7 ",
                                              "+3",
                                              "-1",
                                              "abc",
                                              "18446744073709551615",
                                              "18446744073709551616",
                                              "1e3",
                                              "007",
                                              "9223372036854775808",
                                              ""};
    std::vector<std::string> cells;
    QList<ExportColumn> columns;
    for (size_t f = 0; f < names.size(); ++f)
        columns.append(
            {QString::fromStdString(names[f]), {}, f < 2 ? ExportFieldType::Text : ExportFieldType::Integer});
    VariantExportTable qt(columns);
    for (size_t r = 0; r < numbers.size(); ++r) {
        const std::string texts[2] = {r % 2 ? "UDP" : "TCP", std::string(kTexts[r % std::size(kTexts)])};
        const std::string& n = numbers[r];
        const std::string& m = numbers[numbers.size() - 1 - r];
        cells.insert(cells.end(), {texts[0], texts[1], n, m});
        // The toolkit's side reads a numeric text as the snapshot did: unsigned, null when empty.
        const auto number = [](const std::string& t) {
            return t.empty() ? QVariant() : QVariant(QString::fromStdString(t).toULongLong());
        };
        qt.appendRow({QString::fromStdString(texts[0]), QString::fromUtf8(texts[1].data(), qsizetype(texts[1].size())),
                      number(n), number(m)});
    }
    EXPECT_EQ(TextTableToJson(names, cells, 2), DataSetToJSON(qt).toStdString());

    // No numeric field, and no row.
    const std::vector<std::string> textCells = {"a", "b", "c", "d"};
    EXPECT_EQ(TextTableToJson({"x", "y"}, textCells, 2),
              DataSetToJSON(
                  TextExportTable({QStringLiteral("x"), QStringLiteral("y")},
                                  {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}))
                  .toStdString());
    EXPECT_EQ(TextTableToJson({"x"}, {}, 1), "\xEF\xBB\xBF[]\r\n");
}

TEST(ExportCore, WritersModuleWritesWhatTheWindowWrites)
{
    void* module = dlopen(LINKWATCH_WRITERS_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    const auto write = reinterpret_cast<WriteTableFunction>(dlsym(module, kWriteTableSymbol));
    ASSERT_NE(write, nullptr) << dlerror();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<std::string> names = {"Proto", "Process", "Bytes"};
    const std::vector<std::string> cells = {"TCP", "12:avahi & <co> \xC3\xA9\xFF", "4096", "UDP", "", ""};
    VariantExportTable qt({{QStringLiteral("Proto"), {}, ExportFieldType::Text},
                           {QStringLiteral("Process"), {}, ExportFieldType::Text},
                           {QStringLiteral("Bytes"), {}, ExportFieldType::Integer}});
    qt.appendRow({QStringLiteral("TCP"), QString::fromUtf8("12:avahi & <co> \xC3\xA9\xFF"), QVariant(4096ULL)});
    qt.appendRow({QStringLiteral("UDP"), QString(), QVariant()});
    const auto path = [&](const char* name) { return dir.filePath(QLatin1String(name)); };

    std::string why;
    ASSERT_TRUE(write("html", names, cells, 2, path("t.html").toStdString(), why)) << why;
    QFile html(path("t.html"));
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    EXPECT_EQ(html.readAll(), DataSetToHTMLFileBytes(qt));

    ASSERT_TRUE(write("xlsx", names, cells, 2, path("t.xlsx").toStdString(), why)) << why;
    QString error;
    ASSERT_TRUE(DataSetToXLSXFile(qt, path("window.xlsx"), &error)) << error.toStdString();
    const XlsxSheet got = XlsxSheet::read(path("t.xlsx"));
    const XlsxSheet want = XlsxSheet::read(path("window.xlsx"));
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.cells, want.cells);
    EXPECT_EQ(got.bold, want.bold);
    EXPECT_EQ(got.widths, want.widths);
    EXPECT_EQ(got.dimension, want.dimension);
    EXPECT_EQ(got.cells.value(QStringLiteral("B2")), QString::fromUtf8("12:avahi & <co> \xC3\xA9\xEF\xBF\xBD"));

    // A format it has no writer for, and a folder that is not there, fail with a reason.
    EXPECT_FALSE(write("pdf", names, cells, 2, path("t.pdf").toStdString(), why));
    EXPECT_NE(why.find("pdf"), std::string::npos) << why;
    why.clear();
    EXPECT_FALSE(write("html", names, cells, 2, path("missing/t.html").toStdString(), why));
    EXPECT_EQ(why, "No such file or directory");
    EXPECT_FALSE(QFile::exists(path("t.pdf")));
    // Left loaded: a module with the toolkit in it is not meant to be unloaded.
}
