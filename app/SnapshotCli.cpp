#include "SnapshotCli.h"

#include "ConnSnapshot.h"
#include "MonitorRows.h"
#include "CommonFunctions.h"

#include <QCoreApplication>
#include <QCommandLineParser>

#include <cstring>

bool IsCommandLineRun(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!std::strcmp(a, "--snapshot") || !std::strcmp(a, "--help") || !std::strcmp(a, "-h") ||
            !std::strcmp(a, "--version") || !std::strcmp(a, "-v") || !std::strcmp(a, "--help-all"))
            return true;
    }
    return false;
}

namespace {

void writeUtf8(FILE* f, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f);
}

// Tabs and line breaks inside a field would break the columns of a tab-separated line.
QString tsvField(const QString& text)
{
    QString t = text;
    t.replace(QLatin1Char('\t'), QLatin1Char(' '));
    t.replace(QLatin1Char('\n'), QLatin1Char(' '));
    t.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return t;
}

} // namespace

int RunCommandLine(const QStringList& arguments, FILE* out, FILE* err)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Linkwatch shows every TCP and UDP endpoint of this machine with its state and owner.\n"
                       "Without options it opens its window; --snapshot prints the endpoints instead."));
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Shows this help."));
    const QCommandLineOption versionOption(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                                           QStringLiteral("Shows the version."));
    const QCommandLineOption snapshotOption(
        QStringLiteral("snapshot"),
        QStringLiteral("Prints the endpoints as tab-separated text (a header line, then one line per endpoint)."));
    const QCommandLineOption familyOption(QStringLiteral("family"),
                                          QStringLiteral("Address family: any, ipv4 or ipv6 (default any)."),
                                          QStringLiteral("family"), QStringLiteral("any"));
    const QCommandLineOption typeOption(QStringLiteral("type"),
                                        QStringLiteral("Protocols: all, tcp or udp (default all)."),
                                        QStringLiteral("type"), QStringLiteral("all"));
    parser.addOption(helpOption);
    parser.addOption(versionOption);
    parser.addOption(snapshotOption);
    parser.addOption(familyOption);
    parser.addOption(typeOption);

    if (!parser.parse(arguments)) {
        writeUtf8(err, QStringLiteral("linkwatch: %1\nTry 'linkwatch --help'.\n").arg(parser.errorText()));
        return 2;
    }
    if (parser.isSet(helpOption)) {
        writeUtf8(out, parser.helpText());
        return 0;
    }
    if (parser.isSet(versionOption)) {
        writeUtf8(out, QStringLiteral("linkwatch %1\n").arg(QCoreApplication::applicationVersion()));
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        writeUtf8(err, QStringLiteral("linkwatch: unexpected argument '%1'\nTry 'linkwatch --help'.\n")
                           .arg(parser.positionalArguments().constFirst()));
        return 2;
    }

    const QString familyText = parser.value(familyOption).toLower();
    int family;
    if (familyText == QLatin1String("any"))
        family = AfAny;
    else if (familyText == QLatin1String("ipv4"))
        family = AfIPv4;
    else if (familyText == QLatin1String("ipv6"))
        family = AfIPv6;
    else {
        writeUtf8(err, QStringLiteral("linkwatch: --family must be any, ipv4 or ipv6, not '%1'\n").arg(familyText));
        return 2;
    }
    const QString typeText = parser.value(typeOption).toLower();
    int type;
    if (typeText == QLatin1String("all"))
        type = ConnTypeAll;
    else if (typeText == QLatin1String("tcp"))
        type = ConnTypeTcp;
    else if (typeText == QLatin1String("udp"))
        type = ConnTypeUdp;
    else {
        writeUtf8(err, QStringLiteral("linkwatch: --type must be all, tcp or udp, not '%1'\n").arg(typeText));
        return 2;
    }

    TConnRows rows;
    const int rc = BuildConnRows(rows, family, type);
    if (rc != 0) {
        writeUtf8(err, QStringLiteral("linkwatch: %1\n").arg(SysErrorText(rc)));
        return 1;
    }
    const QStringList& names = MonitorFieldNames();
    QString text = names.join(QLatin1Char('\t')) + QLatin1Char('\n');
    const std::vector<QString> cells = MonitorRowTexts(rows);
    text.reserve(qsizetype(cells.size()) * 16);
    for (size_t i = 0; i < cells.size(); ++i) {
        text += tsvField(cells[i]);
        text += (i % 6 == 5) ? QLatin1Char('\n') : QLatin1Char('\t');
    }
    writeUtf8(out, text);
    return std::fflush(out) == 0 ? 0 : 1;
}
