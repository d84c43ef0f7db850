#include "DataDir.h"

#include "DataFolder.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

QString LinkwatchDataDir()
{
    return QFile::decodeName(QByteArray::fromStdString(LinkwatchDataFolder()));
}

QString UserDataHome()
{
    return QFile::decodeName(QByteArray::fromStdString(UserDataFolder()));
}

QString LinkwatchSubDir(const QString& name, QString* error)
{
    const QString data = LinkwatchDataDir();
    if (data.isEmpty()) {
        if (error)
            *error = QStringLiteral("Cannot create folder \"%1\". No home folder is known; set HOME or LINKWATCH_HOME.")
                         .arg(name);
        return {};
    }
    const QString path = QDir(data).absoluteFilePath(name);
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
