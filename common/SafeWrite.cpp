#include "SafeWrite.h"

#include "SafeWriteCore.h"

#include <QFile>

namespace {

using Writer = std::function<bool(const QString& tempPath, QString* reason)>;

// The message names the file as given: a name that is not UTF-8 shows its bytes decoded as the file system's.
bool report(bool ok, const std::string& why, QString* error)
{
    if (!ok && error)
        *error = QString::fromLocal8Bit(why.data(), qsizetype(why.size()));
    return ok;
}

TempFileWriter coreWriter(const Writer& write)
{
    return [&write](const std::string& tempPath, std::string& why) {
        QString reason;
        const bool ok = write(QFile::decodeName(QByteArray::fromStdString(tempPath)), &reason);
        if (!ok)
            why = reason.toStdString();
        return ok;
    };
}

} // namespace

bool SafeWriteFile(const QString& path, const QByteArray& data, QString* error)
{
    return SafeWriteNativeFile(QFile::encodeName(path), data, error);
}

bool SafeWriteFileWith(const QString& path, const Writer& write, QString* error)
{
    return SafeWriteNativeFileWith(QFile::encodeName(path), write, error);
}

bool SafeWriteNativeFile(const QByteArray& nativePath, const QByteArray& data, QString* error)
{
    std::string why;
    const bool ok =
        SafeWriteBytes(nativePath.toStdString(), std::string_view(data.constData(), size_t(data.size())), why);
    return report(ok, why, error);
}

bool SafeWriteNativeFileWith(const QByteArray& nativePath, const Writer& write, QString* error)
{
    std::string why;
    return report(SafeWriteBytesWith(nativePath.toStdString(), coreWriter(write), why), why, error);
}
