#include "DataDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

QString LinkwatchDataDir()
{
    const QString home = qEnvironmentVariable("LINKWATCH_HOME");
    if (!home.isEmpty())
        return QDir(home).absolutePath();
    // Run from its build or unpacked folder, the program keeps its files beside itself.
    if (QCoreApplication::instance()) {
        const QString own = QCoreApplication::applicationDirPath();
        const QFileInfo info(own);
        // An installed program's folder (/usr/bin and the like) is no place for user files, even
        // when root could write there.
        static const char* const systemDirs[] = {"/usr/", "/bin", "/sbin", "/lib", "/opt/", "/snap/"};
        bool system = false;
        for (const char* dir : systemDirs)
            system = system || own.startsWith(QLatin1String(dir));
        if (!own.isEmpty() && !system && info.isDir() && info.isWritable())
            return own;
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/linkwatch");
}

QString LinkwatchSubDir(const QString& name, QString* error)
{
    const QString path = QDir(LinkwatchDataDir()).absoluteFilePath(name);
    if (QFileInfo(path).isDir())
        return path;
    // mkpath only says yes or no; ask mkdir once more for the reason.
    if (!QDir().mkpath(path)) {
        if (error) {
            QString reason;
            if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0)
                reason = QString::fromLocal8Bit(std::strerror(errno));
            *error = QStringLiteral("Cannot create folder \"%1\". %2").arg(QDir::toNativeSeparators(path), reason);
        }
        return {};
    }
    return path;
}
