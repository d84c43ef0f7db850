#pragma once

#include <string>
#include <string_view>

/// Error codes of the low-level operations besides the system's own errno values.
enum : int {
    ErrNotSupported = 50,   ///< the platform operations are not available
    ErrBufferTooSmall = 122 ///< a table grew between its size request and its read
};

/** @brief The system's message for an error code, trailing blanks, control characters and full stops removed. */
std::string ErrorCodeText(int code);

/** @brief A UTF-8 text without its trailing blanks, control characters and full stops. */
std::string_view TrimmedMessageTail(std::string_view text);
