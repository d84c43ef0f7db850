#include "CoreErrors.h"

#include <cstring>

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
    std::string text = strerror_r(code, buf, sizeof buf); // GNU variant
    while (!text.empty()) {
        const unsigned char c = static_cast<unsigned char>(text.back());
        if (c <= ' ' || c == 0x7f || c == '.')
            text.pop_back();
        else
            break;
    }
    return text;
}
