#include "DnsCli.h"

#include "CliOptions.h"
#include "CliText.h"
#include "CommandTable.h"
#include "DiagTranscripts.h"
#include "DnsServerAddress.h"
#include "TProbeDNS.h"

#include <QCommandLineParser>

#include <cerrno>
#include <cstring>

namespace {

// Tabs and line breaks inside a value would break the columns.
void appendCell(QByteArray& line, const QString& text)
{
    QByteArray bytes = text.toUtf8();
    for (char& c : bytes)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    line += bytes;
}

void appendRow(QByteArray& out, const QString& id, const QString& type, const QString& field, const QString& value)
{
    appendCell(out, id);
    out += '\t';
    appendCell(out, type);
    out += '\t';
    appendCell(out, field);
    out += '\t';
    appendCell(out, value);
    out += '\n';
}

} // namespace

int RunDnsCommand(const CommandCall& call)
{
    FILE* const out = call.out;
    FILE* const err = call.err;
    QCommandLineParser parser;
    const QCommandLineOption dnsOption(QStringLiteral("dns"),
                                       QStringLiteral("Asks a DNS server about the name, one query per record type."),
                                       QStringLiteral("name"));
    const QCommandLineOption serverOption(
        QStringLiteral("server"),
        QStringLiteral("The DNS server, an address with an optional port (default: LINKWATCH_DNS_SERVER or 8.8.8.8)."),
        QStringLiteral("address"));
    parser.addOption(dnsOption);
    parser.addOption(serverOption);
    if (!parser.parse(ArgumentTexts(call.arguments))) {
        WriteUtf8(err, QStringLiteral("linkwatch: %1\nTry 'linkwatch --help'.\n").arg(parser.errorText()));
        return 2;
    }
    if (!parser.positionalArguments().isEmpty()) {
        WriteUtf8(err,
                  QStringLiteral("linkwatch: unexpected argument '%1'\n").arg(parser.positionalArguments().first()));
        return 2;
    }
    if (const QString repeated = RepeatedOption(parser, {&dnsOption, &serverOption}); !repeated.isEmpty()) {
        WriteUtf8(err, QStringLiteral("linkwatch: %1 is given more than once\n").arg(repeated));
        return 2;
    }
    const QString name = parser.value(dnsOption);
    if (name.trimmed().isEmpty()) {
        WriteUtf8(err, QStringLiteral("linkwatch: --dns needs a name\n"));
        return 2;
    }
    const QString server = parser.isSet(serverOption) ? parser.value(serverOption) : DefaultDNSServer();
    DnsServerAddress parsed;
    QString error;
    if (!ParseDnsServerAddress(server, parsed, &error)) {
        WriteUtf8(err, QStringLiteral("linkwatch: invalid DNS server: %1\n").arg(error));
        return 2;
    }

    TProbeDNS dns(MakeLinuxDnsTransport());
    dns.setDNSServer(server);
    QByteArray rows;
    // The rows the window's table gets: an error status gives one "-" row, a record one row per field.
    dns.OnResponse = [&rows](DnsProbe& sender, int requestId, const QString&, int statusCode, const QString&, bool) {
        DnsAnswerRows(sender, requestId, statusCode, [&rows](const DnsAnswerRow& r) {
            appendRow(rows, r.id ? QString::number(*r.id) : QString(), r.type, r.field, r.value);
        });
    };
    int status = 0;
    for (int code = 0; code < DnsQueryTypeCodeCount; ++code) {
        dns.setQueryTypeCode(uint8_t(code));
        try {
            dns.Query(name);
        } catch (const EProbeDNS& e) {
            WriteUtf8(err, QStringLiteral("linkwatch: %1\n").arg(e.message()));
            status = 1;
            break;
        }
    }
    std::fwrite(rows.constData(), 1, size_t(rows.size()), out);
    return FinishOutput(out, err, status);
}
