// linkwatch --history: the recorded connection history, newest first, or its totals per process, for scripts.
#include "HistoryCli.h"

#include "CliOptions.h"
#include "CliText.h"
#include "CommandTable.h"
#include "ConnInfo.h"
#include "MonitorTexts.h"
#include "RecordCli.h"
#include "HistoryStore.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace {

// "2026-12-13", "2026-12-13T07:30[:15]" (local time, or with Z or an offset), or a time ago: "90s", "30m", "2h",
// "7d". Empty when the text is none of these.
std::optional<int64_t> parseTime(const QString& text, const QDateTime& now)
{
    static const QRegularExpression ago(QStringLiteral("^(\\d{1,9})([smhd])$"));
    const QString t = text.trimmed();
    if (const QRegularExpressionMatch m = ago.match(t); m.hasMatch()) {
        const qint64 n = m.captured(1).toLongLong();
        const char unit = m.captured(2).at(0).toLatin1();
        const qint64 seconds = unit == 's' ? n : unit == 'm' ? n * 60 : unit == 'h' ? n * 3600 : n * 86400;
        return now.toMSecsSinceEpoch() - seconds * 1000;
    }
    QDateTime when = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!when.isValid()) {
        const QDate day = QDate::fromString(t, Qt::ISODate);
        if (day.isValid())
            when = day.startOfDay();
    }
    if (!when.isValid())
        return std::nullopt;
    return when.toMSecsSinceEpoch();
}

// Local time with its offset from UTC, so that a line means the same wherever it is read.
QString timeText(int64_t ms)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QString protocolText(int protocol, int family)
{
    QString p = protocol == 17 ? QStringLiteral("UDP") : QStringLiteral("TCP");
    return family == 6 ? p + QLatin1Char('6') : p;
}

QString endpointText(const std::string& address, uint16_t port, int family)
{
    if (address.empty())
        return {};
    const QString a = QString::fromStdString(address);
    return (family == 6 ? QLatin1Char('[') + a + QLatin1Char(']') : a) + QLatin1Char(':') + QString::number(port);
}

const QStringList& rowFieldNames()
{
    static const QStringList names = {
        QStringLiteral("Proto"),        QStringLiteral("Local IP and Port"), QStringLiteral("Remote IP and Port"),
        QStringLiteral("State"),        QStringLiteral("Process Id and Name"), QStringLiteral("First Seen"),
        QStringLiteral("Closed"),       QStringLiteral("Sent"),              QStringLiteral("Received"),
        QStringLiteral("Short"),        QStringLiteral("Path"),              QStringLiteral("User")};
    return names;
}

// The state as the snapshot and --watch name it.
QString stateText(int state)
{
    return state > 0 && state < int(ConnStateNames.size()) ? QText(ConnStateNames[size_t(state)]) : QString();
}

QJsonObject rowObject(const history::HistoryRow& r)
{
    QJsonObject o;
    o[QStringLiteral("protocol")] = protocolText(r.protocol, r.family);
    o[QStringLiteral("localAddress")] = QString::fromStdString(r.localAddress);
    o[QStringLiteral("localPort")] = r.localPort;
    o[QStringLiteral("remoteAddress")] = QString::fromStdString(r.remoteAddress);
    o[QStringLiteral("remotePort")] = r.remotePort;
    o[QStringLiteral("state")] = stateText(r.state);
    o[QStringLiteral("pid")] = qint64(r.pid);
    o[QStringLiteral("process")] = QString::fromStdString(r.processName);
    o[QStringLiteral("path")] = QString::fromStdString(r.executable);
    o[QStringLiteral("user")] = QString::fromStdString(r.user);
    o[QStringLiteral("firstSeen")] = timeText(r.firstSeenMs);
    o[QStringLiteral("closed")] = r.closedMs ? QJsonValue(timeText(*r.closedMs)) : QJsonValue();
    o[QStringLiteral("sent")] = r.bytesSent ? QJsonValue(qint64(*r.bytesSent)) : QJsonValue();
    o[QStringLiteral("received")] = r.bytesReceived ? QJsonValue(qint64(*r.bytesReceived)) : QJsonValue();
    o[QStringLiteral("short")] = r.isShort;
    return o;
}

QByteArray rowTsv(const history::HistoryRow& r)
{
    const QString pidName = r.pid ? QStringLiteral("%1 %2").arg(r.pid).arg(QString::fromStdString(r.processName))
                                  : QString::fromStdString(r.processName);
    const QStringList cells = {protocolText(r.protocol, r.family),
                               endpointText(r.localAddress, r.localPort, r.family),
                               endpointText(r.remoteAddress, r.remotePort, r.family),
                               stateText(r.state),
                               pidName,
                               timeText(r.firstSeenMs),
                               r.closedMs ? timeText(*r.closedMs) : QString(),
                               r.bytesSent ? QString::number(*r.bytesSent) : QString(),
                               r.bytesReceived ? QString::number(*r.bytesReceived) : QString(),
                               r.isShort ? QStringLiteral("yes") : QString(),
                               QString::fromStdString(r.executable),
                               QString::fromStdString(r.user)};
    QByteArray line;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        AppendTsvField(line, cells[i]);
        line += i + 1 < cells.size() ? '\t' : '\n';
    }
    return line;
}

int usage(FILE* err, const QString& text)
{
    WriteUtf8(err, QStringLiteral("linkwatch: %1\n").arg(text));
    return 2;
}

} // namespace

QString HistoryFilePath()
{
    return QFile::decodeName(QByteArray::fromStdString(DefaultHistoryFile()));
}

int RunHistoryCommand(const CommandCall& call)
{
    FILE* const out = call.out;
    FILE* const err = call.err;
    QCommandLineParser parser;
    const QCommandLineOption historyOption(QStringLiteral("history"), QStringLiteral("Prints the history."));
    const QCommandLineOption sinceOption(QStringLiteral("since"), QStringLiteral("First seen at or after TIME."),
                                         QStringLiteral("TIME"));
    const QCommandLineOption untilOption(QStringLiteral("until"), QStringLiteral("First seen before TIME."),
                                         QStringLiteral("TIME"));
    const QCommandLineOption processOption(QStringLiteral("process"), QStringLiteral("Of this process name."),
                                           QStringLiteral("NAME"));
    const QCommandLineOption remoteOption(QStringLiteral("remote"), QStringLiteral("With this remote address."),
                                          QStringLiteral("ADDRESS"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("With this local or remote port."),
                                        QStringLiteral("N"));
    const QCommandLineOption protocolOption(QStringLiteral("protocol"), QStringLiteral("tcp or udp."),
                                            QStringLiteral("P"));
    const QCommandLineOption limitOption(QStringLiteral("limit"), QStringLiteral("At most N rows."),
                                         QStringLiteral("N"));
    const QCommandLineOption summaryOption(QStringLiteral("summary"), QStringLiteral("Totals per process."));
    const QCommandLineOption formatOption(QStringLiteral("format"), QStringLiteral("tsv, json or jsonl."),
                                          QStringLiteral("FMT"), QStringLiteral("tsv"));
    const QCommandLineOption fileOption(QStringLiteral("file"), QStringLiteral("The history file."),
                                        QStringLiteral("FILE"));
    for (const QCommandLineOption* o : {&historyOption, &sinceOption, &untilOption, &processOption, &remoteOption,
                                        &portOption, &protocolOption, &limitOption, &summaryOption, &formatOption,
                                        &fileOption})
        parser.addOption(*o);
    if (!parser.parse(ArgumentTexts(call.arguments)))
        return usage(err, parser.errorText() + QStringLiteral("\nTry 'linkwatch --help'."));
    if (!parser.positionalArguments().isEmpty())
        return usage(err, QStringLiteral("unexpected argument '%1'\nTry 'linkwatch --help'.")
                              .arg(parser.positionalArguments().constFirst()));
    if (const QString repeated =
            RepeatedOption(parser, {&sinceOption, &untilOption, &processOption, &remoteOption, &portOption,
                                    &protocolOption, &limitOption, &formatOption, &fileOption});
        !repeated.isEmpty())
        return usage(err, QStringLiteral("%1 is given more than once").arg(repeated));

    history::HistoryFilter filter;
    const QDateTime now = QDateTime::currentDateTime();
    for (auto [option, target] : {std::pair{&sinceOption, &filter.sinceMs}, std::pair{&untilOption, &filter.untilMs}})
        if (parser.isSet(*option)) {
            *target = parseTime(parser.value(*option), now);
            if (!*target)
                return usage(err, QStringLiteral("%1 is a date (2026-12-13), a date and time (2026-12-13T07:30) or a "
                                                 "time ago (90s, 30m, 2h, 7d), not '%2'")
                                      .arg(OptionText(*option), parser.value(*option)));
        }
    if (parser.isSet(processOption))
        filter.processName = parser.value(processOption).toStdString();
    if (parser.isSet(remoteOption)) {
        filter.remoteAddress = parser.value(remoteOption).trimmed().toStdString();
        if (history::PackAddress(filter.remoteAddress).empty())
            return usage(err, QStringLiteral("--remote is a numeric IPv4 or IPv6 address, not '%1'")
                                  .arg(parser.value(remoteOption)));
    }
    if (parser.isSet(portOption)) {
        bool ok = false;
        const uint port = parser.value(portOption).trimmed().toUInt(&ok);
        if (!ok || port > 65535)
            return usage(err, QStringLiteral("--port is a number from 0 to 65535, not '%1'").arg(parser.value(portOption)));
        filter.port = uint16_t(port);
    }
    if (parser.isSet(protocolOption)) {
        const QString p = parser.value(protocolOption).trimmed().toLower();
        if (p != QLatin1String("tcp") && p != QLatin1String("udp"))
            return usage(err, QStringLiteral("--protocol must be tcp or udp, not '%1'").arg(parser.value(protocolOption)));
        filter.protocol = p == QLatin1String("tcp") ? 6 : 17;
    }
    int64_t limit = -1;
    if (parser.isSet(limitOption)) {
        bool ok = false;
        limit = parser.value(limitOption).trimmed().toLongLong(&ok);
        if (!ok || limit < 1)
            return usage(err, QStringLiteral("--limit is a number of rows from 1 on, not '%1'").arg(parser.value(limitOption)));
    }
    const QString format = parser.value(formatOption);
    if (format != QLatin1String("tsv") && format != QLatin1String("json") && format != QLatin1String("jsonl"))
        return usage(err, QStringLiteral("--format of --history must be tsv, json or jsonl, not '%1'").arg(format));
    const QString path = parser.isSet(fileOption) ? parser.value(fileOption) : HistoryFilePath();
    if (path.isEmpty())
        return usage(err, QStringLiteral("no data folder is known for the history; give --file"));

    history::HistoryStore store;
    std::string why;
    if (!store.open(QFile::encodeName(path).toStdString(), history::HistoryStore::Mode::ReadOnly, {}, why)) {
        WriteUtf8(err, QStringLiteral("linkwatch: %1\n").arg(TerminalText(QString::fromStdString(why), false)));
        return 1;
    }

    if (parser.isSet(summaryOption)) {
        std::vector<history::ProcessSummary> sums;
        if (!store.summary(filter, sums, why)) {
            WriteUtf8(err, QStringLiteral("linkwatch: %1\n").arg(TerminalText(QString::fromStdString(why), false)));
            return 1;
        }
        if (limit > 0 && int64_t(sums.size()) > limit)
            sums.resize(size_t(limit));
        QByteArray bytes;
        QJsonArray all;
        if (format == QLatin1String("tsv"))
            bytes = "Process\tConnections\tSent\tReceived\tFirst Seen\tLast Seen\n";
        for (const history::ProcessSummary& s : sums) {
            if (format == QLatin1String("tsv")) {
                const QStringList cells = {QString::fromStdString(s.processName), QString::number(s.connections),
                                           QString::number(s.bytesSent), QString::number(s.bytesReceived),
                                           timeText(s.firstSeenMs), timeText(s.lastSeenMs)};
                for (qsizetype i = 0; i < cells.size(); ++i) {
                    AppendTsvField(bytes, cells[i]);
                    bytes += i + 1 < cells.size() ? '\t' : '\n';
                }
                continue;
            }
            QJsonObject o;
            o[QStringLiteral("process")] = QString::fromStdString(s.processName);
            o[QStringLiteral("connections")] = qint64(s.connections);
            o[QStringLiteral("sent")] = qint64(s.bytesSent);
            o[QStringLiteral("received")] = qint64(s.bytesReceived);
            o[QStringLiteral("firstSeen")] = timeText(s.firstSeenMs);
            o[QStringLiteral("lastSeen")] = timeText(s.lastSeenMs);
            if (format == QLatin1String("jsonl"))
                bytes += QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
            else
                all.append(o);
        }
        if (format == QLatin1String("json"))
            bytes = QJsonDocument(all).toJson(QJsonDocument::Indented);
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
        return FinishOutput(out, err, 0);
    }

    // Page by page, each printed as it comes: memory stays the same however many rows match.
    constexpr int kPage = 1000;
    if (format == QLatin1String("tsv"))
        WriteUtf8(out, rowFieldNames().join(QLatin1Char('\t')) + QLatin1Char('\n'));
    else if (format == QLatin1String("json"))
        WriteUtf8(out, QStringLiteral("["));
    std::optional<history::PageKey> after;
    int64_t printed = 0;
    std::vector<history::HistoryRow> rows;
    while (limit < 0 || printed < limit) {
        const int want = limit < 0 ? kPage : int(std::min<int64_t>(kPage, limit - printed));
        if (!store.query(filter, want, after, rows, why)) {
            if (format == QLatin1String("json"))
                WriteUtf8(out, QStringLiteral("]\n"));
            FinishOutput(out, err, 1);
            WriteUtf8(err, QStringLiteral("linkwatch: %1\n").arg(TerminalText(QString::fromStdString(why), false)));
            return 1;
        }
        if (rows.empty())
            break;
        QByteArray bytes;
        for (const history::HistoryRow& r : rows) {
            if (format == QLatin1String("tsv")) {
                bytes += rowTsv(r);
            } else {
                if (format == QLatin1String("json"))
                    bytes += printed > 0 ? ",\n" : "\n";
                bytes += QJsonDocument(rowObject(r)).toJson(QJsonDocument::Compact);
                if (format == QLatin1String("jsonl"))
                    bytes += '\n';
            }
            ++printed;
        }
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
        FlushOutput(out);
        after = history::PageKey{rows.back().firstSeenMs, rows.back().id};
        if (int(rows.size()) < want)
            break;
    }
    if (format == QLatin1String("json"))
        WriteUtf8(out, printed > 0 ? QStringLiteral("\n]\n") : QStringLiteral("]\n"));
    return FinishOutput(out, err, 0);
}
