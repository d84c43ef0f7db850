// linkwatch --whois QUERY [--server HOST]: the whois client without the window, for scripts.
#include "WhoisCli.h"

#include "CliOutput.h"
#include "TAsyncDnsLookup.h"
#include "TWhoisCli.h"

#include <QCommandLineParser>
#include <QEventLoop>

#include <cstring>
#include <optional>

int RunWhoisCommandLine(const QStringList& arguments, FILE* out, FILE* err)
{
    QCommandLineParser parser;
    const QCommandLineOption whoisOption(QStringLiteral("whois"), QStringLiteral("Asks whois servers about QUERY."),
                                         QStringLiteral("QUERY"));
    const QCommandLineOption serverOption(QStringLiteral("server"),
                                          QStringLiteral("Asks this whois server only (default: chosen from the "
                                                         "query, following one referral)."),
                                          QStringLiteral("HOST"));
    parser.addOption(whoisOption);
    parser.addOption(serverOption);
    if (!parser.parse(arguments)) {
        WriteUtf8(err, QStringLiteral("linkwatch: %1\nTry 'linkwatch --help'.\n").arg(parser.errorText()));
        return 2;
    }
    if (!parser.positionalArguments().isEmpty()) {
        WriteUtf8(err, QStringLiteral("linkwatch: unexpected argument '%1'\nTry 'linkwatch --help'.\n")
                           .arg(parser.positionalArguments().constFirst()));
        return 2;
    }
    if (parser.isSet(serverOption) && parser.value(serverOption).trimmed().isEmpty()) {
        WriteUtf8(err, QStringLiteral("linkwatch: --server needs a host name\n"));
        return 2;
    }

    TWhoisCli client(std::make_shared<TAsyncDnsLookup>());
    QEventLoop loop;
    std::optional<quint16> code;
    client.setOnQueryDone([&](QObject*, quint16 c) {
        code = c;
        loop.quit();
    });
    client.setQuery(parser.value(whoisOption));
    if (parser.isSet(serverOption)) {
        client.setHost(parser.value(serverOption));
        client.StartQuery();
    } else {
        client.StartAutoQuery();
    }
    if (!code)
        loop.exec();
    // Terminal lines end in LF; the servers' own text keeps any other line ends it has.
    QString transcript = client.WhoisResp();
    transcript.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    WriteUtf8(out, transcript);
    if (std::fflush(out) != 0 || std::ferror(out))
        return 1;
    // An invalid query asked nothing: the script gets a failure, not an empty success.
    const bool asked = client.WhoisResp().startsWith(QLatin1String("Query started: "));
    return *code == 0 && asked ? 0 : 1;
}
