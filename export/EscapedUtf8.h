#pragma once

#include "Utf8Text.h"

#include <QByteArray>
#include <QChar>
#include <QStringView>

/** @brief Appends the UTF-8 form of the character at p (a lone half of a surrogate pair as U+FFFD); returns the
 * position after it. */
inline const char16_t* AppendUtf8Char(QByteArray& out, const char16_t* p, const char16_t* end)
{
    char32_t c = *p++;
    if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p))
        c = QChar::surrogateToUcs4(char16_t(c), *p++);
    else if (QChar::isSurrogate(c))
        c = 0xFFFD; // a lone half of a pair has no UTF-8 form
    AppendUtf8Of(out, c);
    return p;
}

/**
 * @brief Appends text to out as escaped UTF-8, built straight from the UTF-16 text without a second copy.
 * Runs of the ASCII characters `plain` accepts are copied in one go; at any other character
 * `special(out, p, end)` appends its form and returns the position after what it used.
 */
template <typename Plain, typename Special>
void AppendEscapedUtf8(QByteArray& out, QStringView text, Plain plain, Special special)
{
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
    while (p < end) {
        const char16_t* run = p;
        while (p < end && *p < 0x80 && plain(*p))
            ++p;
        if (p > run) {
            const qsizetype n = p - run;
            const qsizetype at = out.size();
            out.resize(at + n);
            char* dst = out.data() + at;
            for (qsizetype i = 0; i < n; ++i)
                dst[i] = char(run[i]);
        }
        if (p == end)
            break;
        p = special(out, p, end);
    }
}
