#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

/**
 * @brief Writes a whole file through a temporary file in the target folder that is renamed into
 * place, so a failure never leaves a half-written file nor harms an existing one. On failure
 * returns false with a message naming the file and the reason in `error`.
 */
bool SafeWriteFile(const QString& path, const QByteArray& data, QString* error = nullptr);

/**
 * @brief Like SafeWriteFile for writers that need a file name of their own: `write` fills the
 * temporary file given to it and returns false with a reason on failure; only a complete file is
 * renamed into place.
 */
bool SafeWriteFileWith(const QString& path, const std::function<bool(const QString& tempPath, QString* reason)>& write,
                       QString* error = nullptr);
