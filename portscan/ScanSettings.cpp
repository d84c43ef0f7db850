#include "ScanSettings.h"

#include "SafeWrite.h"
#include "ScanChecks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <map>

namespace {

const QString section = QStringLiteral("SETTINGS");
const char* const keys[] = {"SHOWONLYOPENPORTS", "SAVEHOSTHISTORY", "CONNECTTIMEOUT"};

bool isSectionLine(const QString& line, QString* name = nullptr)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')) || !t.endsWith(QLatin1Char(']')))
        return false;
    if (name)
        *name = t.mid(1, t.size() - 2).trimmed();
    return true;
}

// Key and value of a "key=value" line; false for other lines.
bool splitKeyLine(const QString& line, QString& key, QString& value)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    key = line.left(eq).trimmed();
    value = line.mid(eq + 1).trimmed();
    return true;
}

QStringList readLines(const QString& path, bool* readable = nullptr)
{
    QFile file(path);
    const bool ok = file.open(QIODevice::ReadOnly | QIODevice::Text);
    if (readable)
        *readable = ok || !file.exists();
    if (!ok)
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

QString ScanSettingsFile(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("PortScan.Ini"));
}

ScanSettings ReadIni(const QString& iniFile)
{
    std::map<QString, QString> values; // upper-case key -> value
    bool inSection = false;
    for (const QString& line : readLines(iniFile)) {
        QString name, key, value;
        if (isSectionLine(line, &name))
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
        else if (inSection && splitKeyLine(line, key, value))
            values.try_emplace(key.toUpper(), value);
    }
    const auto readInt = [&](const char* key, int def) {
        const auto it = values.find(QString::fromLatin1(key));
        int v = 0;
        return it != values.end() && TextToInt(it->second, v) ? v : def;
    };
    ScanSettings s;
    s.showOnlyOpenPorts = readInt(keys[0], s.showOnlyOpenPorts ? 1 : 0) != 0;
    s.saveHostHistory = readInt(keys[1], s.saveHostHistory ? 1 : 0) != 0;
    // A time-out below 1 ms would be a deadline already past: every probe would end unanswered.
    const int timeout = readInt(keys[2], s.connectTimeout);
    if (timeout >= 1)
        s.connectTimeout = timeout;
    return s;
}

bool WriteIni(const QString& iniFile, bool showOnlyOpenPorts, bool saveHostHistory, int connectTimeout, QString* error)
{
    bool readable = true;
    QStringList lines = readLines(iniFile, &readable);
    if (!readable) {
        *error = QStringLiteral("Cannot read %1").arg(QDir::toNativeSeparators(iniFile));
        return false;
    }
    const QString newValues[] = {QString::number(showOnlyOpenPorts ? 1 : 0), QString::number(saveHostHistory ? 1 : 0),
                                 QString::number(connectTimeout)};
    bool written[3] = {false, false, false};
    qsizetype sectionEnd = -1;
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString name, key, value;
        if (isSectionLine(lines[i], &name)) {
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            if (inSection)
                sectionEnd = i + 1;
            continue;
        }
        if (!inSection)
            continue;
        if (!lines[i].trimmed().isEmpty())
            sectionEnd = i + 1;
        if (!splitKeyLine(lines[i], key, value))
            continue;
        for (int k = 0; k < 3; ++k)
            if (!written[k] && key.compare(QLatin1String(keys[k]), Qt::CaseInsensitive) == 0) {
                lines[i] = QString::fromLatin1(keys[k]) + QLatin1Char('=') + newValues[k];
                written[k] = true;
            }
    }
    if (sectionEnd < 0) {
        if (!lines.isEmpty() && !lines.back().trimmed().isEmpty())
            lines << QString();
        lines << QLatin1Char('[') + section + QLatin1Char(']');
        sectionEnd = lines.size();
    }
    for (int k = 2; k >= 0; --k)
        if (!written[k])
            lines.insert(sectionEnd, QString::fromLatin1(keys[k]) + QLatin1Char('=') + newValues[k]);
    if (!QDir().mkpath(QFileInfo(iniFile).absolutePath())) {
        *error = QStringLiteral("Cannot create the folder of %1").arg(QDir::toNativeSeparators(iniFile));
        return false;
    }
    return SafeWriteFile(iniFile, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(), error);
}
