#pragma once

// Reading UTF-8 the way the toolkit's UTF-16 conversion reads it, so texts made here and texts made from a
// QString carry the same characters: a byte that does not start a well-formed sequence (a stray continuation
// byte, a cut-off or overlong sequence, an encoded surrogate, a value above U+10FFFF) stands for one U+FFFD and
// reading goes on at the next byte.

#include <cstddef>
#include <string>
#include <string_view>

/** @brief The character at `pos` of `text` (U+FFFD for a byte that starts no well-formed sequence); `pos` moves
 * past what was read. `pos` must be inside the text. */
inline char32_t NextUtf8Char(std::string_view text, size_t& pos)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b = byte(pos);
    if (b < 0x80) {
        ++pos;
        return b;
    }
    size_t length;
    char32_t c;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        c = b & 0x0F;
        if (b == 0xE0)
            low = 0xA0; // overlong below
        else if (b == 0xED)
            high = 0x9F; // surrogates above
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        c = b & 0x07;
        if (b == 0xF0)
            low = 0x90;
        else if (b == 0xF4)
            high = 0x8F; // beyond U+10FFFF above
    } else {
        ++pos;
        return 0xFFFD;
    }
    if (pos + length > text.size() || byte(pos + 1) < low || byte(pos + 1) > high) {
        ++pos;
        return 0xFFFD;
    }
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80) {
            ++pos;
            return 0xFFFD;
        }
        c = (c << 6) | (next & 0x3F);
    }
    pos += length;
    return c;
}

/** @brief Where the characters of a UTF-8 text start: after a leading byte-order mark, which the UTF-16
 * conversion drops. */
inline size_t Utf8TextStart(std::string_view text)
{
    return text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
}

/** @brief Whether every byte of `text` belongs to a well-formed UTF-8 sequence. */
inline bool IsWellFormedUtf8(std::string_view text)
{
    for (size_t pos = 0; pos < text.size();) {
        const size_t at = pos;
        if (NextUtf8Char(text, pos) == 0xFFFD && pos - at != 3)
            return false; // a real U+FFFD takes three bytes; a replaced byte one
    }
    return true;
}

/** @brief Appends the UTF-8 form of a character (at most U+10FFFF, no surrogate) to any byte container. */
template <typename Out> inline void AppendUtf8Of(Out& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(char(c));
        return;
    }
    if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    }
    out.push_back(char(0x80 | (c & 0x3F)));
}

/** @brief A text as well-formed UTF-8: each byte that starts no well-formed sequence becomes U+FFFD, as the toolkit
 * would read it. */
inline std::string WellFormedUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();)
        AppendUtf8Of(out, NextUtf8Char(text, pos));
    return out;
}
