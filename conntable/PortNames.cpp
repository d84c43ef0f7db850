#include "PortNames.h"

#include "CommonFunctions.h"

#include <QFile>

namespace {
QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return {};
    QString text = QString::fromUtf8(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // a final line break does not start another line
    return lines;
}
} // namespace

void PortNameTable::load(const QString& resourcePath, const QString& fallbackFile)
{
    m_loadState = 0; // a failed read is not repeated
    QStringList lines = readLines(resourcePath);
    if (lines.isEmpty() && QFile::exists(fallbackFile))
        lines = readLines(fallbackFile);
    loadLines(lines);
}

void PortNameTable::loadLines(const QStringList& lines)
{
    m_loadState = 0;
    m_names.clear();
    if (lines.size() <= 100)
        return;
    m_loadState = kSize;
    m_names.assign(kSize, QString());
    for (const QString& line : lines) {
        if (line.size() <= 4 || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype blank = line.indexOf(QLatin1Char(' '));
        if (blank <= 0)
            continue;
        const QString rest = line.mid(blank, 99).trimmed();
        const qint64 port = LeadingNumber(rest.left(4));
        if (port != 0 && port < kSize)
            m_names[size_t(port)] = line.left(blank);
    }
}

QString PortNameTable::keyword(int port) const
{
    if (port >= 1 && port < m_loadState)
        return m_names[size_t(port)];
    return {};
}

PortNameTable& PortNames()
{
    static PortNameTable table;
    return table;
}

void LoadPortList()
{
    PortNameTable& table = PortNames();
    if (table.loadState() != -1)
        return;
    table.load(QStringLiteral(":/PORTLISTTXT"), QStringLiteral("portlist.txt"));
}

QString PortKeyword(int port)
{
    if (PortNames().loadState() == -1)
        LoadPortList();
    return PortNames().keyword(port);
}

QString PortServiceName(int port)
{
    const QString keyword = PortKeyword(port);
    if (!keyword.isEmpty())
        return keyword;
    return QLatin1Char('<') + QString::number(port) + QLatin1Char('>');
}
