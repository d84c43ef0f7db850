#pragma once

#include <QCommandLineParser>
#include <QString>

#include <initializer_list>

/** @brief An option as the user types it: "-o" for a one-letter name, "--family" for a longer one. */
inline QString OptionText(const QCommandLineOption& option)
{
    const QString name = option.names().constLast();
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

/**
 * @brief The first of the options given more than once, as typed ("--interval"); empty when none is. A command
 * refuses a repeated value instead of silently using only the last.
 */
inline QString RepeatedOption(const QCommandLineParser& parser,
                              std::initializer_list<const QCommandLineOption*> options)
{
    for (const QCommandLineOption* option : options)
        if (parser.isSet(*option) && parser.values(*option).size() > 1)
            return OptionText(*option);
    return {};
}
