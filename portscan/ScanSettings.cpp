#include "ScanSettings.h"

#include "SafeWrite.h"
#include "ScanChecks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>
#include <vector>

namespace {

const QByteArray section = QByteArrayLiteral("SETTINGS");
const char* const keys[] = {"SHOWONLYOPENPORTS", "SAVEHOSTHISTORY", "CONNECTTIMEOUT"};

// One line of the file as it stands: its text and its ending ("\n", "\r\n" or none for the last line).
// Lines are cut at line feeds only, so a lone carriage return stays inside its line, and the bytes are never
// decoded: whatever the file holds besides the keys this program owns goes back unchanged.
struct RawLine
{
    QByteArray text;
    QByteArray ending;
};

std::vector<RawLine> splitLines(const QByteArray& data)
{
    std::vector<RawLine> lines;
    qsizetype start = 0;
    while (start < data.size()) {
        const qsizetype lf = data.indexOf('\n', start);
        const qsizetype end = lf < 0 ? data.size() : lf;
        RawLine line{data.mid(start, end - start), lf < 0 ? QByteArray() : QByteArrayLiteral("\n")};
        if (lf >= 0 && line.text.endsWith('\r')) {
            line.text.chop(1);
            line.ending = QByteArrayLiteral("\r\n");
        }
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

bool isSectionLine(const QByteArray& line, QByteArray* name = nullptr)
{
    const QByteArray t = line.trimmed();
    if (!t.startsWith('[') || !t.endsWith(']'))
        return false;
    if (name)
        *name = t.mid(1, t.size() - 2).trimmed();
    return true;
}

// Key and value of a "key=value" line; false for other lines.
bool splitKeyLine(const QByteArray& line, QByteArray& key, QByteArray& value)
{
    const qsizetype eq = line.indexOf('=');
    if (eq < 0)
        return false;
    key = line.left(eq).trimmed();
    value = line.mid(eq + 1).trimmed();
    return true;
}

bool isOurSection(const QByteArray& name)
{
    return name.compare(section, Qt::CaseInsensitive) == 0;
}

// The file's bytes; false when it exists but cannot be read.
bool readFile(const QString& path, QByteArray& data)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return !file.exists();
    data = file.readAll();
    return file.error() == QFileDevice::NoError;
}

} // namespace

QString ScanSettingsFile(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("PortScan.Ini"));
}

ScanSettings ReadIni(const QString& iniFile)
{
    QByteArray data;
    readFile(iniFile, data);
    std::map<QByteArray, QByteArray> values; // upper-case key -> value
    bool inSection = false;
    for (const RawLine& line : splitLines(data)) {
        QByteArray name, key, value;
        if (isSectionLine(line.text, &name))
            inSection = isOurSection(name);
        else if (inSection && splitKeyLine(line.text, key, value))
            values.try_emplace(key.toUpper(), value);
    }
    const auto readInt = [&](const char* key, int def) {
        const auto it = values.find(QByteArray(key));
        int v = 0;
        return it != values.end() && TextToInt(QString::fromLatin1(it->second), v) ? v : def;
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
    QByteArray data;
    if (!readFile(iniFile, data)) {
        *error = QStringLiteral("Cannot read %1").arg(QDir::toNativeSeparators(iniFile));
        return false;
    }
    std::vector<RawLine> lines = splitLines(data);
    // New lines end as the file's first line does.
    const QByteArray newline =
        !lines.empty() && lines.front().ending == "\r\n" ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
    const QByteArray newValues[] = {QByteArray::number(showOnlyOpenPorts ? 1 : 0),
                                    QByteArray::number(saveHostHistory ? 1 : 0), QByteArray::number(connectTimeout)};
    bool written[3] = {false, false, false};
    size_t sectionEnd = 0; // after the section's last line that is not blank
    bool haveSection = false, inSection = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        QByteArray& text = lines[i].text;
        QByteArray name, key, value;
        if (isSectionLine(text, &name)) {
            inSection = isOurSection(name);
            if (inSection) {
                haveSection = true;
                sectionEnd = i + 1;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (!text.trimmed().isEmpty())
            sectionEnd = i + 1;
        if (!splitKeyLine(text, key, value))
            continue;
        for (int k = 0; k < 3; ++k)
            if (!written[k] && key.compare(keys[k], Qt::CaseInsensitive) == 0) {
                // The key as it was spelt; only the value is ours to change.
                text = text.left(text.indexOf('=') + 1) + newValues[k];
                written[k] = true;
            }
    }
    const auto ensureEnded = [&](size_t before) {
        if (before > 0 && lines[before - 1].ending.isEmpty())
            lines[before - 1].ending = newline;
    };
    if (!haveSection) {
        ensureEnded(lines.size());
        if (!lines.empty() && !lines.back().text.trimmed().isEmpty())
            lines.push_back({QByteArray(), newline});
        lines.push_back({QByteArrayLiteral("[SETTINGS]"), newline});
        sectionEnd = lines.size();
    }
    for (int k = 2; k >= 0; --k)
        if (!written[k]) {
            ensureEnded(sectionEnd);
            lines.insert(lines.begin() + qsizetype(sectionEnd),
                         RawLine{QByteArray(keys[k]) + '=' + newValues[k], newline});
        }
    if (!QDir().mkpath(QFileInfo(iniFile).absolutePath())) {
        *error = QStringLiteral("Cannot create the folder of %1").arg(QDir::toNativeSeparators(iniFile));
        return false;
    }
    QByteArray out;
    out.reserve(data.size() + 64);
    for (const RawLine& line : lines)
        out += line.text + line.ending;
    return SafeWriteFile(iniFile, out, error);
}
