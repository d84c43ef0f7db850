#pragma once

#include "Platforms.h"

#include <cstdio>
#include <span>
#include <string>
#include <vector>

class ConnPlatform;
class SockDestroyListener;
struct CommandRow;

/// What a command's runner is handed.
struct CommandCall
{
    const CommandRow& command; ///< the row that matched, so one runner may serve several commands
    ConnPlatform& conns;
    SockDestroyListener* destroyListener;
    const Platforms* platforms; ///< every layer; null in the program, which runs only the snapshot and the watch
    const std::vector<std::string>& arguments; ///< the bytes the system gave, the program's name first
    FILE* out;
    FILE* err;
};

/** @brief Runs a command; returns the exit status (0, 1 when it failed, 2 on wrong usage). */
using CommandRunner = int (*)(const CommandCall& call);

/// One command of the command line: everything routing, value checks, dispatch and the help need.
struct CommandRow
{
    const char* option;   ///< "--ping"
    bool takesValue;      ///< a host, name or query follows it ("--ping HOST" or "--ping=HOST")
    bool needsModule;     ///< it needs the network engines: the program loads linkwatch-commands.so for it
    const char* usage;    ///< what follows the option in the help ("HOST", "NAME [--server ADDR[:PORT]]")
    const char* help;     ///< what it does, for the help; lines separated by '\n'
    CommandRunner runner; ///< null in the program for a command that needs the module
};

/** @brief Every command, in the order the help lists them. */
std::span<const CommandRow> CommandTable();

/**
 * @brief The command the arguments ask for: the first argument (after the program's name) that is a command's
 * option, or "--option=VALUE" of one that takes a value; null when there is none.
 */
const CommandRow* FindCommand(const std::vector<std::string>& arguments);

/**
 * @brief Whether the arguments ask for a command that needs the network engines (--dns, --ping, --traceroute, --geo,
 * --scan, --whois), which the program loads only then.
 */
bool IsOtherCommandLine(const std::vector<std::string>& arguments);

/** @brief The commands' lines of the help: each command with its usage and, from column 23, what it does. */
std::string CommandListHelp();

/**
 * @brief Runs the command line: checks the command's value, then runs the command's runner, or the program's own
 * options (--help, --version, usage errors) when no command is given. Returns the exit status.
 */
int RunCommandLine(ConnPlatform& conns, SockDestroyListener* destroyListener, const Platforms* platforms,
                   const std::vector<std::string>& arguments, FILE* out, FILE* err);

/** @brief RunCommandLine with every layer. */
inline int RunCommandLine(const Platforms& platforms, const std::vector<std::string>& arguments, FILE* out, FILE* err)
{
    return RunCommandLine(platforms.conns, platforms.destroyListener, &platforms, arguments, out, err);
}
