#include "DataDir.h"

#include <QCoreApplication>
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
    const QString data = UserDataHome();
    return data.isEmpty() ? QString() : data + QStringLiteral("/linkwatch");
}

QString UserDataHome()
{
    // A relative XDG_DATA_HOME is invalid and ignored; without HOME the password database knows the
    // home folder (a service or cron job often has no HOME, and "/" is no one's home).
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (xdg.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(xdg);
    QString home = qEnvironmentVariable("HOME");
    if (!home.startsWith(QLatin1Char('/'))) {
        home.clear();
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
            found->pw_dir[0] == '/')
            home = QFile::decodeName(found->pw_dir);
    }
    if (home.isEmpty())
        return {};
    return QDir::cleanPath(home + QStringLiteral("/.local/share"));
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
