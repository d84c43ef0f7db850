// Shell scripts that stand in for a program a test starts (the helper, pkexec).
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <sys/stat.h>

/** @brief Writes an executable "#!/bin/sh" script named name into dir (made when missing); its path. */
inline QString WriteStandInScript(const QString& dir, const char* name, const QByteArray& body)
{
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + QLatin1String(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write("#!/bin/sh\n" + body + "\n");
    f.close();
    ::chmod(QFile::encodeName(path).constData(), 0755);
    return path;
}
