// The port list: what ships, and the load rules over small lists.
#include "PortNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> listOf(int entries)
{
    std::vector<std::string> lines = {"# test list"};
    for (int i = 1; i < entries; ++i)
        lines.push_back("svc" + std::to_string(i) + "    " + std::to_string(i) + "/tcp    service " + std::to_string(i));
    return lines;
}

std::string joined(const std::vector<std::string>& lines, const char* lineEnd = "\n")
{
    std::string text;
    for (const std::string& line : lines)
        text += line + lineEnd;
    return text;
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
        EXPECT_EQ(PortServiceName(c.port), c.name) << c.port;
    EXPECT_EQ(PortNames().loadState(), 10000);
}

TEST(PortNames, LoadRules)
{
    PortNameTable t;
    t.loadText(joined(listOf(100)));
    EXPECT_EQ(t.loadState(), 0) << "100 lines are too few";
    EXPECT_EQ(t.keyword(5), "");

    std::vector<std::string> lines = listOf(101);
    lines.insert(lines.end(), {"later   5    replaces svc5",
                               " indented 6 skipped: begins with a blank",
                               "#comment 7",
                               "abc", // 4 characters or fewer
                               "nospace",
                               "big     12345 only four digits are read",
                               "zero    0",
                               "tab\t8"});
    t.loadText(joined(lines));
    EXPECT_EQ(t.loadState(), 10000);
    EXPECT_EQ(t.keyword(5), "later");
    EXPECT_EQ(t.keyword(6), "svc6");
    EXPECT_EQ(t.keyword(7), "svc7");
    EXPECT_EQ(t.keyword(1234), "big");
    EXPECT_EQ(t.keyword(0), "");
    EXPECT_EQ(t.keyword(10000), "");
}

TEST(PortNames, LineEndsAndColumnTexts)
{
    // Lines may end in CR LF, and the last needs no line break.
    PortNameTable t;
    std::string text = joined(listOf(150), "\r\n");
    text += "Last    149";
    t.loadText(text);
    EXPECT_EQ(t.keyword(80), "svc80");
    EXPECT_EQ(t.keyword(149), "Last");

    // The address columns show keywords in lower case, unnamed ports between angle brackets.
    EXPECT_EQ(PortColumnText(80), "http");
    EXPECT_EQ(PortColumnText(9), "discard");
    EXPECT_EQ(PortColumnText(54321), "<54321>");
}

} // namespace
