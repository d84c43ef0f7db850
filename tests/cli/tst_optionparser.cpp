// The program's option parser: what each form of argument gives, the help's columns, and numbers as typed.
// The messages for mistakes are compared byte for byte by the golden test of the program (tests/cli/golden).
#include "OptionParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Parsed
{
    std::string help, helpAll, version, output, family, positional; // each value joined by '|', "" when none
    bool ok;
};

std::string joined(const std::vector<std::string>& values)
{
    std::string text;
    for (const std::string& v : values)
        text += (text.empty() ? "" : "|") + v;
    return text;
}

Parsed parse(std::vector<std::string> args)
{
    OptionParser parser;
    const auto help = parser.addOption({{"h", "help"}, "help", "", ""});
    const auto helpAll = parser.addOption({{"help-all"}, "all", "", ""});
    const auto version = parser.addOption({{"v", "version"}, "version", "", ""});
    const auto output = parser.addOption({{"o"}, "output", "file", ""});
    const auto family = parser.addOption({{"family"}, "family", "family", "any"});
    args.insert(args.begin(), "prog");
    const bool ok = parser.parse(args);
    const auto flag = [&](auto option) { return std::string(parser.isSet(option) ? "set" : ""); };
    return {flag(help),
            flag(helpAll),
            flag(version),
            joined(parser.values(output)),
            parser.value(family),
            joined(parser.positionalArguments()),
            ok};
}

TEST(OptionParser, EachFormOfArgumentGivesItsOptionsAndValues)
{
    const struct
    {
        std::vector<std::string> args;
        Parsed expected;
    } cases[] = {
        {{}, {"", "", "", "", "any", "", true}},
        {{"-h"}, {"set", "", "", "", "any", "", true}},
        {{"--help-all"}, {"", "set", "", "", "any", "", true}},
        {{"-hv"}, {"set", "", "set", "", "any", "", true}},
        {{"--h", "--v"}, {"set", "", "set", "", "any", "", true}},
        // A value follows the option, after '=' or in the next argument, whatever that looks like.
        {{"-o", "a", "--family=ipv4"}, {"", "", "", "a", "ipv4", "", true}},
        {{"-o", "-h", "--family", "--help"}, {"", "", "", "-h", "--help", "", true}},
        {{"--family=a=b", "--o="}, {"", "", "", "", "a=b", "", true}},
        // One-letter options together: the first taking a value takes the rest, or the next argument.
        {{"-ofile"}, {"", "", "", "file", "any", "", true}},
        {{"-o=file", "-vo", "x"}, {"", "", "set", "file|x", "any", "", true}},
        {{"-oh"}, {"", "", "", "h", "any", "", true}},
        // The bytes stay as given, also those that are no UTF-8.
        {{"-o", "f\xff\xfe", "-o\xe9"}, {"", "", "", "f\xff\xfe|\xe9", "any", "", true}},
        // "--" ends the options; "-" and "" are arguments too, before or after options.
        {{"x", "-", "", "-h", "--", "-v", "--"}, {"set", "", "", "", "any", "x|-||-v|--", true}},
        // Mistakes.
        {{"-o"}, {"", "", "", "", "any", "", false}},
        {{"--help=yes"}, {"set", "", "", "", "any", "", false}},
        {{"-hx"}, {"set", "", "", "", "any", "", false}},
        {{"--bogus", "-v"}, {"", "", "set", "", "any", "", false}},
    };
    for (const auto& c : cases) {
        const Parsed p = parse(c.args);
        std::string what;
        for (const std::string& a : c.args)
            what += " [" + a + "]";
        EXPECT_EQ(p.ok, c.expected.ok) << what;
        EXPECT_EQ(p.help, c.expected.help) << what;
        EXPECT_EQ(p.helpAll, c.expected.helpAll) << what;
        EXPECT_EQ(p.version, c.expected.version) << what;
        if (c.expected.ok) {
            EXPECT_EQ(p.output, c.expected.output) << what;
            EXPECT_EQ(p.family, c.expected.family) << what;
            EXPECT_EQ(p.positional, c.expected.positional) << what;
        }
    }
}

TEST(OptionParser, TheHelpKeepsItsColumns)
{
    OptionParser parser;
    parser.setDescription("Does things.");
    parser.addOption({{"x", "extra"}, "Short.", "", ""});
    // What an option does starts two blanks after the longest names. Its first line ends by column 79, the lines
    // after it by column 80; a word longer than that is cut.
    parser.addOption({{"level"}, "1234567 1234567 1234567 1234567 1234567 1234567 1234567 12345678 B 1234567 1234567 1234567 1234567 1234567 1234567 1234567 1234567 C 0123456789012345678901234567890123456789012345678901234567890123456789\nnext", "n", ""});
    parser.addOption({{"l"}, "1234567 1234567 1234567 1234567 1234567 1234567 1234567 1234567 B", "", ""});
    ASSERT_TRUE(parser.parse({"/usr/bin/prog", "-x"}));
    EXPECT_EQ(parser.helpText(), "Usage: /usr/bin/prog [options]\n"
                                 "Does things.\n"
                                 "\n"
                                 "Options:\n"
                                 "  -x, --extra  Short.\n"
                                 "  --level <n>  1234567 1234567 1234567 1234567 1234567 1234567 1234567 12345678\n"
                                 "               B 1234567 1234567 1234567 1234567 1234567 1234567 1234567 1234567\n"
                                 "               C\n"
                                 "               01234567890123456789012345678901234567890123456789012345678901234\n"
                                 "               56789\n"
                                 "               next\n"
                                 "  -l           1234567 1234567 1234567 1234567 1234567 1234567 1234567 1234567\n"
                                 "               B\n");
    EXPECT_EQ(parser.optionText(1), "--level");
}

TEST(OptionParser, NumbersAreDecimalAsTyped)
{
    const struct
    {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"2", true, 2},
        {" 0.5 ", true, 0.5},
        {"\t2\n", true, 2},
        {"\xc2\xa0"
         "3\xe3\x80\x80",
         true, 3}, // no-break space, ideographic space
        {"+.5e+1", true, 5},
        {"5.", true, 5},
        {"1E1", true, 10},
        {"00001", true, 1},
        {"-0.25", true, -0.25},
        {"", false, 0},
        {"  ", false, 0},
        {".", false, 0},
        {"+", false, 0},
        {"+-1", false, 0},
        {"1e", false, 0},
        {"e1", false, 0},
        {"0x10", false, 0},
        {"inf", false, 0},
        {"nan", false, 0},
        {"1,5", false, 0},
        {"1 2", false, 0},
        {"2abc", false, 0},
        {"\x1c"
         "2",
         false, 0},
        {"1e3000", false, 0},
        {"\xd9\xa3", false, 0}, // an Arabic-Indic digit
    };
    for (const auto& c : cases) {
        double value = -1;
        EXPECT_EQ(ParseDecimal(c.text, &value), c.ok) << '[' << c.text << ']';
        if (c.ok)
            EXPECT_EQ(value, c.value) << '[' << c.text << ']';
    }
}

} // namespace
