#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

/** @brief Writes text (UTF-8 bytes) to a command-line stream. */
inline void WriteUtf8(FILE* f, std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), f);
}

/// The first failed flush of a command-line stream and its reason, kept for FinishOutput.
struct OutputFailure
{
    FILE* stream = nullptr;
    int code = 0;
};
inline OutputFailure& FirstOutputFailure()
{
    static OutputFailure failure;
    return failure;
}

/** @brief Flushes output that is shown as it comes; a failure's reason is kept for FinishOutput. */
inline void FlushOutput(FILE* out)
{
    errno = 0;
    if ((std::fflush(out) != 0 || std::ferror(out)) && !FirstOutputFailure().stream)
        FirstOutputFailure() = {out, errno ? errno : EIO};
}

/**
 * @brief Ends a command's output: flushes @p out and, when a write to it failed (now or earlier), says so on
 * @p err and returns 1; otherwise returns @p status.
 */
inline int FinishOutput(FILE* out, FILE* err, int status)
{
    const int earlier = errno; // a write that failed just before may have left its reason
    errno = 0;
    if (std::fflush(out) == 0 && !std::ferror(out))
        return status;
    const int code = FirstOutputFailure().stream == out ? FirstOutputFailure().code
                     : errno                            ? errno
                     : earlier                          ? earlier
                                                        : EIO;
    WriteUtf8(err, "linkwatch: cannot write to standard output: " + std::string(std::strerror(code)) + "\n");
    std::fflush(err);
    return 1;
}
