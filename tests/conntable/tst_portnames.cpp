// The port list: what ships, and the load rules over small lists.
#include "PortNames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QStringList listOf(int entries)
{
    QStringList lines = {"# test list"};
    for (int i = 1; i < entries; ++i)
        lines << QStringLiteral("svc%1    %1/tcp    service %1").arg(i);
    return lines;
}

TEST(PortNames, ShippedListNamesTheTellingPorts)
{
    struct Case
    {
        int port;
        const char* name;
    } cases[] = {{1, "tcpmux"}, {80, "http"}, {135, "loc-srv"}, {443, "https"}, {445, "microsoft-ds"},
                 {999, "puprouter"}, {3306, "mysql"}, {5353, "mdns"}, {0, "<0>"}, {10000, "<10000>"},
                 {65535, "<65535>"}, {-1, "<-1>"}};
    for (const Case& c : cases)
        EXPECT_EQ(PortServiceName(c.port), QString::fromLatin1(c.name)) << c.port;
    EXPECT_EQ(PortNames().loadState(), 10000);
}

TEST(PortNames, LoadRules)
{
    PortNameTable t;
    t.loadLines(listOf(100));
    EXPECT_EQ(t.loadState(), 0) << "100 lines are too few";
    EXPECT_EQ(t.keyword(5), "");

    QStringList lines = listOf(101);
    lines << "later   5    replaces svc5"
          << " indented 6 skipped: begins with a blank"
          << "#comment 7"
          << "abc"  // 4 characters or fewer
          << "nospace"
          << "big     12345 only four digits are read"
          << "zero    0"
          << "tab\t8";
    t.loadLines(lines);
    EXPECT_EQ(t.loadState(), 10000);
    EXPECT_EQ(t.keyword(5), "later");
    EXPECT_EQ(t.keyword(6), "svc6");
    EXPECT_EQ(t.keyword(7), "svc7");
    EXPECT_EQ(t.keyword(1234), "big");
    EXPECT_EQ(t.keyword(0), "");
    EXPECT_EQ(t.keyword(10000), "");
}

TEST(PortNames, ResourceFirstThenFileThenNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("portlist.txt");
    PortNameTable missing;
    missing.load(":/no-such-resource", file);
    EXPECT_EQ(missing.loadState(), 0);
    EXPECT_EQ(missing.keyword(80), "");

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(listOf(150).join('\n').toUtf8());
    f.close();
    PortNameTable fromFile;
    fromFile.load(":/no-such-resource", file);
    EXPECT_EQ(fromFile.keyword(80), "svc80");

    PortNameTable fromResource;
    fromResource.load(":/PORTLISTTXT", file);
    EXPECT_EQ(fromResource.keyword(80), "http") << "the resource wins over the file";
}

} // namespace
