#include "CoreErrors.h"

#include "Utf8Text.h"

#include <cstring>

namespace {

// Blanks and control characters as the toolkit's character classes count them.
bool isBlankOrControl(char32_t c)
{
    if (c <= 0x20 || (c >= 0x7F && c <= 0xA0))
        return true; // C0, the blank, DEL, C1 (with NEL) and the no-break space
    return c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

} // namespace

std::string_view TrimmedMessageTail(std::string_view text)
{
    size_t end = text.size();
    while (end > 0) {
        // Back to the start of the last character, then read it.
        size_t start = end - 1;
        while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        size_t pos = start;
        const char32_t c = NextUtf8Char(text.substr(0, end), pos);
        // A byte that is no whole character stands for U+FFFD, which stays.
        if (pos == end && (c == U'.' || isBlankOrControl(c)))
            end = start;
        else
            break;
    }
    return text.substr(0, end);
}

std::string ErrorCodeText(int code)
{
    // Our own two codes have meanings of their own; errno values could collide with them, but
    // neither ENOCSI nor EDQUOT can come out of the endpoint tables.
    switch (code) {
    case ErrNotSupported:
        return "The request is not supported";
    case ErrBufferTooSmall:
        return "The data area passed to a system call is too small";
    default:
        break;
    }
    char buf[256];
    const char* msg = strerror_r(code, buf, sizeof buf); // GNU variant
    return std::string(TrimmedMessageTail(msg));
}
