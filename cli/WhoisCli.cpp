// linkwatch --whois QUERY [--server HOST]: the whois client without the window, for scripts.
#include "WhoisCli.h"

#include "CliOptions.h"
#include "CliText.h"
#include "CommandTable.h"
#include "TAsyncDnsLookup.h"
#include "TWhoisCli.h"

#include <QCommandLineParser>
#include <QEventLoop>
#include <QTimer>

#include <chrono>

#include <cstring>
#include <optional>

int RunWhoisCommand(const CommandCall& call)
{
    FILE* const out = call.out;
    FILE* const err = call.err;
    QCommandLineParser parser;
    const QCommandLineOption whoisOption(QStringLiteral("whois"), QStringLiteral("Asks whois servers about QUERY."),
                                         QStringLiteral("QUERY"));
    const QCommandLineOption serverOption(QStringLiteral("server"),
                                          QStringLiteral("Asks this whois server only (default: chosen from the "
                                                         "query, following one referral)."),
                                          QStringLiteral("HOST"));
    const QCommandLineOption timeoutOption(QStringLiteral("timeout"),
                                           QStringLiteral("Ends the query after this many seconds, 1 to 86400, "
                                                          "with what arrived (default: no limit)."),
                                           QStringLiteral("SECONDS"));
    parser.addOption(whoisOption);
    parser.addOption(serverOption);
    parser.addOption(timeoutOption);
    if (!parser.parse(ArgumentTexts(call.arguments))) {
        WriteUtf8(err, QStringLiteral("linkwatch: %1\nTry 'linkwatch --help'.\n").arg(parser.errorText()));
        return 2;
    }
    if (!parser.positionalArguments().isEmpty()) {
        WriteUtf8(err, QStringLiteral("linkwatch: unexpected argument '%1'\nTry 'linkwatch --help'.\n")
                           .arg(parser.positionalArguments().constFirst()));
        return 2;
    }
    if (const QString repeated = RepeatedOption(parser, {&whoisOption, &serverOption, &timeoutOption});
        !repeated.isEmpty()) {
        WriteUtf8(err, QStringLiteral("linkwatch: %1 is given more than once\n").arg(repeated));
        return 2;
    }
    if (parser.isSet(serverOption) && parser.value(serverOption).trimmed().isEmpty()) {
        WriteUtf8(err, QStringLiteral("linkwatch: --server needs a host name\n"));
        return 2;
    }
    int timeoutSeconds = 0;
    if (parser.isSet(timeoutOption)) {
        bool ok = false;
        timeoutSeconds = parser.value(timeoutOption).trimmed().toInt(&ok);
        if (!ok || timeoutSeconds < 1 || timeoutSeconds > 86400) {
            WriteUtf8(err, QStringLiteral("linkwatch: --timeout is a number of seconds from 1 to 86400, not '%1'\n")
                               .arg(parser.value(timeoutOption)));
            return 2;
        }
    }

    TWhoisCli client(std::make_shared<TAsyncDnsLookup>());
    QEventLoop loop;
    std::optional<quint16> code;
    client.setOnQueryDone([&](QObject*, quint16 c) {
        code = c;
        loop.quit();
    });
    // Each piece is printed as it arrives, so a stalled server or a signal loses nothing already received.
    TerminalTextStream terminal;
    client.setOnText([&](const QString& text) {
        WriteUtf8(out, terminal.next(text));
        FlushOutput(out);
    });
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        client.Abort(); // completes the query with what arrived
    });
    client.setQuery(parser.value(whoisOption));
    if (parser.isSet(serverOption)) {
        client.setHost(parser.value(serverOption));
        client.StartQuery();
    } else {
        client.StartAutoQuery();
    }
    if (!code) {
        if (timeoutSeconds > 0)
            deadline.start(std::chrono::seconds(timeoutSeconds));
        loop.exec();
    }
    WriteUtf8(out, terminal.finish());
    if (timedOut)
        WriteUtf8(err, QStringLiteral("linkwatch: the whois query timed out after %1 s\n").arg(timeoutSeconds));
    // An invalid query asked nothing: the script gets a failure, not an empty success.
    const bool asked = client.WhoisResp().startsWith(QLatin1String("Query started: "));
    return FinishOutput(out, err, *code == 0 && asked && !timedOut ? 0 : 1);
}
