#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

/// One option of the program's command line.
struct CommandOption
{
    std::vector<std::string> names; ///< "h", "help": a one-letter name is typed "-h", a longer one "--help"
    std::string description;        ///< for the help; wrapped there
    std::string valueName;          ///< empty for a flag; else it takes a value, shown "<valueName>" in the help
    std::string defaultValue;       ///< value() when the option is not given
};

/**
 * @brief The program's option parser: "--name", "--name=value", "--name value", one-letter options compacted
 * ("-hv", "-ofile", "-o=file"), "--" before positional arguments, and the help laid out in columns. Arguments
 * are the bytes the system gave; values keep them, messages show them as UTF-8.
 */
class OptionParser
{
public:
    using Option = std::size_t;

    /** @brief The text between the usage line and the options in the help. */
    void setDescription(std::string text) { m_description = std::move(text); }
    /** @brief Adds an option; the help lists them in this order. */
    Option addOption(CommandOption option);

    /**
     * @brief Reads the arguments (the program's name first). False on a mistake: an unknown option, a missing
     * or unexpected value; errorText() then says which.
     */
    bool parse(const std::vector<std::string>& arguments);
    const std::string& errorText() const { return m_error; }

    /** @brief "Usage: <program> [options]", the description and every option with what it does. */
    std::string helpText() const;

    bool isSet(Option option) const { return m_found.at(option); }
    /** @brief The last value given, or the default when none was. */
    const std::string& value(Option option) const;
    /** @brief Every value given, in order. */
    const std::vector<std::string>& values(Option option) const { return m_values.at(option); }
    const std::vector<std::string>& positionalArguments() const { return m_positional; }
    /** @brief The option as the user types it: "-o", "--family". */
    std::string optionText(Option option) const;

private:
    const CommandOption* find(std::string_view name, Option* index) const;
    void takeValue(Option option, const std::string& argument, const std::vector<std::string>& arguments,
                   std::size_t& i);

    std::string m_description;
    std::vector<CommandOption> m_options;
    std::string m_program;
    std::vector<bool> m_found;
    std::vector<std::vector<std::string>> m_values;
    std::vector<std::string> m_positional;
    std::vector<std::string> m_unknown;
    std::string m_error;
};

/** @brief Argument bytes as they can be shown: valid UTF-8 is kept, every other byte becomes U+FFFD. */
std::string ShownText(std::string_view bytes);

/** @brief ShownText in lower case, by the Unicode rules (for values compared without regard to case). */
std::string LowerText(std::string_view bytes);

/**
 * @brief A decimal number as people type it: blanks (also Unicode ones) around it, an optional sign, digits with
 * an optional fraction and exponent ("2", " 0.5 ", "+.5e1"); no hexadecimal, infinity or NaN. False for any other
 * text and for a number beyond the range of a double.
 */
bool ParseDecimal(std::string_view text, double* value);
