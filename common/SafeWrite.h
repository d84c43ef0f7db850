#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

/**
 * @brief Writes a whole file through a temporary file in the target folder that is renamed into
 * place, so a failure never leaves a half-written file nor harms an existing one. The new file keeps
 * the owner, group and rights of the one it replaces, and nobody else can read it before it has them;
 * a file the caller may not write, or whose owner or group it cannot keep, is refused ("Permission
 * denied") and stays as it was; a symlink to a regular file is written through to its target. A target that is no regular file (a
 * device, a pipe, a socket, a /dev or /proc descriptor path) is opened and written in place. On
 * failure returns false with a message naming the file and the reason in `error`.
 */
bool SafeWriteFile(const QString& path, const QByteArray& data, QString* error = nullptr);

/**
 * @brief Like SafeWriteFile for writers that need a file name of their own: `write` fills the
 * temporary file given to it and returns false with a reason on failure; only a complete file is
 * renamed into place (or copied, for a target written in place).
 */
bool SafeWriteFileWith(const QString& path, const std::function<bool(const QString& tempPath, QString* reason)>& write,
                       QString* error = nullptr);

/** @brief SafeWriteFile for a path given as the file system's bytes (a command-line argument, maybe not UTF-8). */
bool SafeWriteNativeFile(const QByteArray& nativePath, const QByteArray& data, QString* error = nullptr);

/** @brief SafeWriteFileWith for a path given as the file system's bytes. */
bool SafeWriteNativeFileWith(const QByteArray& nativePath,
                             const std::function<bool(const QString& tempPath, QString* reason)>& write,
                             QString* error = nullptr);
