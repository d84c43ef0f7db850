#include "CommandRouting.h"

#include "DiagCli.h"
#include "DnsCli.h"
#include "ScanCli.h"
#include "WhoisCli.h"

#include <cstring>

namespace {

const char* const kOptions[] = {"--ping", "--traceroute", "--geo"};

} // namespace

bool IsDiagOption(const char* argument)
{
    for (const char* option : kOptions)
        if (!std::strcmp(argument, option))
            return true;
    return false;
}

bool IsDnsArgument(const char* argument)
{
    return !std::strcmp(argument, "--dns") || !std::strncmp(argument, "--dns=", 6);
}

bool IsDnsCommandLine(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (IsDnsArgument(arguments.at(i).toUtf8().constData()))
            return true;
    return false;
}

bool IsScanCommandLine(const QStringList& arguments)
{
    for (const QString& a : arguments)
        if (a == QLatin1String("--scan") || a.startsWith(QLatin1String("--scan=")))
            return true;
    return false;
}

bool IsWhoisArgument(const char* argument)
{
    return !std::strcmp(argument, "--whois") || !std::strncmp(argument, "--whois=", 8);
}

bool IsOtherCommandLine(const QStringList& arguments)
{
    if (IsDnsCommandLine(arguments) || IsScanCommandLine(arguments))
        return true;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QByteArray a = arguments.at(i).toUtf8();
        if (IsDiagOption(a.constData()) || IsWhoisArgument(a.constData()))
            return true;
    }
    return false;
}
