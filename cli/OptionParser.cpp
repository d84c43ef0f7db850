#include "OptionParser.h"

#include "Utf8Text.h"

#include <algorithm>
#include <charconv>
#include <cwctype>

#include <locale.h>

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

// The length of the valid UTF-8 sequence at bytes[i] (shortest form, no surrogate, at most U+10FFFF), with its
// code point; 0 when the byte there starts none.
std::size_t sequenceAt(std::string_view bytes, std::size_t i, char32_t* codePoint)
{
    std::size_t pos = i;
    const char32_t c = NextUtf8Char(bytes, pos);
    if (c == 0xFFFD && pos - i != 3)
        return 0; // a byte read as U+FFFD, not the character itself
    *codePoint = c;
    return pos - i;
}

// The blanks a number may have around it: ASCII and Unicode blanks and line separators.
bool isBlank(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80)
        out += char(cp);
    else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Lines of a description at most `width` characters long (the lines after the first one more), broken at blanks
// or, for a word longer than that, within it; '\n' breaks a line.
std::vector<std::string> wrapped(const std::string& text, std::size_t width)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t room = lines.empty() ? width : width + 1;
        std::size_t end = std::min(text.find('\n', start), text.size());
        std::size_t next = end + 1;
        if (end - start > room) {
            const std::size_t blank = text.rfind(' ', start + room);
            if (blank != std::string::npos && blank > start) {
                end = blank;
                next = blank + 1;
            } else {
                end = start + room;
                next = end;
            }
        }
        lines.push_back(text.substr(start, end - start));
        start = next;
    }
    return lines;
}

} // namespace

std::string ShownText(std::string_view bytes)
{
    return WellFormedUtf8(bytes);
}

std::string LowerText(std::string_view bytes)
{
    // By the Unicode tables of the C library, whatever the user's locale.
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp;
        const std::size_t n = sequenceAt(bytes, i, &cp);
        i += n ? n : 1;
        if (!n)
            cp = 0xFFFD;
        if (cp == 0x130) { // capital I with dot: its lower case is two characters
            text += "i\xCC\x87";
            continue;
        }
        if (cp < 0x80)
            cp = (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
        else if (unicode)
            cp = char32_t(towlower_l(wint_t(cp), unicode));
        appendUtf8(text, cp);
    }
    return text;
}

OptionParser::Option OptionParser::addOption(CommandOption option)
{
    m_options.push_back(std::move(option));
    return m_options.size() - 1;
}

const CommandOption* OptionParser::find(std::string_view name, Option* index) const
{
    for (std::size_t i = 0; i < m_options.size(); ++i)
        for (const std::string& n : m_options[i].names)
            if (n == name) {
                *index = i;
                return &m_options[i];
            }
    return nullptr;
}

// The value of an option whose name ends `argument` (or comes before its '='): after the '=', or else the next
// argument. A flag must have none. A mistake is noted, and reading goes on.
void OptionParser::takeValue(Option option, const std::string& argument, const std::vector<std::string>& arguments,
                             std::size_t& i)
{
    const std::size_t eq = argument.find('=');
    if (m_options[option].valueName.empty()) {
        if (eq != std::string::npos)
            m_error = "Unexpected value after '" + ShownText(argument.substr(0, eq)) + "'.";
        return;
    }
    if (eq != std::string::npos)
        m_values[option].push_back(argument.substr(eq + 1));
    else if (i + 1 < arguments.size())
        m_values[option].push_back(arguments[++i]); // whatever it is: "--family --type" gives "--type"
    else
        m_error = "Missing value after '" + ShownText(argument) + "'.";
}

bool OptionParser::parse(const std::vector<std::string>& arguments)
{
    m_program = arguments.empty() ? std::string() : arguments.front();
    m_found.assign(m_options.size(), false);
    m_values.assign(m_options.size(), {});
    m_positional.clear();
    m_unknown.clear();
    m_error.clear();
    bool optionsEnded = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            m_positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        Option option;
        if (argument[1] == '-') {
            const std::size_t eq = argument.find('=');
            const std::string name = argument.substr(2, eq == std::string::npos ? eq : eq - 2);
            if (!find(name, &option)) {
                m_unknown.push_back(ShownText(name));
                continue;
            }
            m_found[option] = true;
            takeValue(option, argument, arguments, i);
            continue;
        }
        // One-letter options, several in one argument; the first that takes a value takes the rest ("-ofile",
        // "-o=file") or, when nothing is left, the next argument. The character before a '=' decides what it means.
        bool found = false, valueFound = false;
        Option last = 0;
        for (std::size_t pos = 1; pos < argument.size();) {
            char32_t cp;
            std::size_t n = sequenceAt(argument, pos, &cp);
            if (!n) {
                m_unknown.push_back(std::string(kReplacement));
                found = false;
                ++pos;
                continue;
            }
            if (n == 4) { // beyond 16 bits: two halves, neither a name
                m_unknown.insert(m_unknown.end(), 2, "?");
                found = false;
                pos += n;
                continue;
            }
            if (!find(std::string_view(argument).substr(pos, n), &option)) {
                m_unknown.push_back(argument.substr(pos, n));
                found = false;
                pos += n;
                continue;
            }
            found = true;
            last = option;
            m_found[option] = true;
            pos += n;
            if (!m_options[option].valueName.empty()) {
                if (pos < argument.size()) {
                    if (argument[pos] == '=')
                        ++pos;
                    m_values[option].push_back(argument.substr(pos));
                    valueFound = true;
                }
                break;
            }
            if (pos < argument.size() && argument[pos] == '=')
                break;
        }
        if (found && !valueFound)
            takeValue(last, argument, arguments, i);
    }
    // The last mistake of a value is the one told; unknown options only when there is none.
    if (!m_error.empty())
        return false;
    if (m_unknown.size() == 1) {
        m_error = "Unknown option '" + m_unknown.front() + "'.";
        return false;
    }
    if (!m_unknown.empty()) {
        m_error = "Unknown options: ";
        for (std::size_t k = 0; k < m_unknown.size(); ++k)
            m_error += (k ? ", " : "") + m_unknown[k];
        m_error += '.';
        return false;
    }
    return true;
}

const std::string& OptionParser::value(Option option) const
{
    const std::vector<std::string>& given = m_values.at(option);
    return given.empty() ? m_options.at(option).defaultValue : given.back();
}

std::string OptionParser::optionText(Option option) const
{
    const std::string& name = m_options.at(option).names.back();
    return (name.size() == 1 ? "-" : "--") + name;
}

std::string OptionParser::helpText() const
{
    std::vector<std::string> names;
    std::size_t namesWidth = 0;
    for (const CommandOption& option : m_options) {
        std::string text;
        for (const std::string& name : option.names)
            text += (text.empty() ? "" : ", ") + std::string(name.size() == 1 ? "-" : "--") + name;
        if (!option.valueName.empty())
            text += " <" + option.valueName + ">";
        namesWidth = std::max(namesWidth, text.size());
        names.push_back(std::move(text));
    }
    // What an option does starts two blanks after the longest names; its first line ends by column 79, the others
    // by column 80.
    const std::size_t column = 2 + namesWidth + 2;
    const std::size_t width = column < 79 - 20 ? 79 - column : 20;
    std::string text = "Usage: " + m_program + " [options]\n";
    if (!m_description.empty())
        text += m_description + "\n";
    text += "\nOptions:\n";
    for (std::size_t i = 0; i < m_options.size(); ++i) {
        const std::vector<std::string> lines = wrapped(m_options[i].description, width);
        for (std::size_t k = 0; k < std::max<std::size_t>(lines.size(), 1); ++k) {
            std::string line = "  " + (k ? std::string() : names[i]);
            line.resize(column, ' ');
            line += k < lines.size() ? lines[k] : std::string();
            text += line + '\n';
        }
    }
    return text;
}

bool ParseDecimal(std::string_view text, double* value)
{
    // Without the blanks around it.
    std::size_t first = text.size(), last = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0xFFFD;
        const std::size_t n = std::max<std::size_t>(sequenceAt(text, i, &c), 1);
        if (!isBlank(c)) {
            first = std::min(first, i);
            last = i + n;
        }
        i += n;
    }
    if (first >= last)
        return false;
    text = text.substr(first, last - first);
    if (text[0] == '+' && text.size() > 1 && text[1] != '-')
        text.remove_prefix(1); // the one sign the conversion below does not take
    std::size_t i = text[0] == '-' ? 1 : 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i - start;
    };
    std::size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (!mantissa)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (!digits())
            return false;
    }
    if (i != text.size())
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size();
}
