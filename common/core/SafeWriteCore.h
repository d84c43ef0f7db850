#pragma once

#include <functional>
#include <string>
#include <string_view>

/**
 * @brief Writes a whole file through a temporary file in the target folder that is renamed into place, so a
 * failure never leaves a half-written file nor harms an existing one. `path` is the file system's bytes. The new
 * file keeps the owner, group and rights of the one it replaces, and nobody else can read it before it has them;
 * a file the caller may not write, or whose owner or group it cannot keep, is refused ("Permission denied") and
 * stays as it was; a symlink to a regular file is written through to its target. A target that is no regular file
 * (a device, a pipe, a socket, a /dev or /proc descriptor path) is opened and written in place. On failure returns
 * false with a message naming the file and the reason in `why`.
 */
bool SafeWriteBytes(const std::string& path, std::string_view data, std::string& why);

/// Fills the temporary file named by its path; false with a reason on failure.
using TempFileWriter = std::function<bool(const std::string& tempPath, std::string& why)>;

/**
 * @brief Like SafeWriteBytes for writers that need a file name of their own: `write` fills the temporary file
 * given to it; only a complete file is renamed into place (or copied, for a target written in place).
 */
bool SafeWriteBytesWith(const std::string& path, const TempFileWriter& write, std::string& why);
