#include "Icons.h"

#include <QHash>

namespace {
// Freedesktop icon-naming names that fit a command; the rest has only our own drawing.
const QHash<QString, QString>& themeNames()
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("once"), QStringLiteral("view-refresh")},
        {QStringLiteral("start"), QStringLiteral("media-playback-start")},
        {QStringLiteral("stop"), QStringLiteral("media-playback-stop")},
        {QStringLiteral("excel"), QStringLiteral("x-office-spreadsheet")},
        {QStringLiteral("html"), QStringLiteral("text-html")},
        {QStringLiteral("about"), QStringLiteral("help-about")},
        {QStringLiteral("exit"), QStringLiteral("application-exit")},
        {QStringLiteral("find"), QStringLiteral("edit-find")},
        {QStringLiteral("copy"), QStringLiteral("edit-copy")},
        {QStringLiteral("openprocesslocation"), QStringLiteral("folder-open")},
        {QStringLiteral("kill"), QStringLiteral("process-stop")},
        {QStringLiteral("settings"), QStringLiteral("preferences-system")},
        {QStringLiteral("save"), QStringLiteral("document-save")},
        {QStringLiteral("help"), QStringLiteral("help-contents")},
    };
    return names;
}
} // namespace

const QStringList& LinkwatchIconNames()
{
    static const QStringList names = {QStringLiteral("once"),
                                      QStringLiteral("start"),
                                      QStringLiteral("stop"),
                                      QStringLiteral("excel"),
                                      QStringLiteral("exit"),
                                      QStringLiteral("find"),
                                      QStringLiteral("whois"),
                                      QStringLiteral("host"),
                                      QStringLiteral("ping"),
                                      QStringLiteral("traceroute"),
                                      QStringLiteral("kill"),
                                      QStringLiteral("dnsrecordquery"),
                                      QStringLiteral("killprocesstree"),
                                      QStringLiteral("openprocesslocation"),
                                      QStringLiteral("copy"),
                                      QStringLiteral("portscann"),
                                      QStringLiteral("about"),
                                      QStringLiteral("geoiplocation"),
                                      QStringLiteral("map"),
                                      QStringLiteral("ipcloseconnection"),
                                      QStringLiteral("processcloseconnection"),
                                      QStringLiteral("ipcloseconnectionlocal"),
                                      QStringLiteral("json"),
                                      QStringLiteral("html"),
                                      QStringLiteral("settings"),
                                      QStringLiteral("save"),
                                      QStringLiteral("help")};
    return names;
}

QIcon LinkwatchIcon(const QString& name)
{
    const QIcon own(QStringLiteral(":/icons/%1.svg").arg(name));
    const QString theme = themeNames().value(name);
    if (theme.isEmpty())
        return own;
    return QIcon::fromTheme(theme, own);
}
