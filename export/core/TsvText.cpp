#include "TsvText.h"

#include "Utf8Text.h"

void AppendTsvUtf8(std::string& out, std::string_view text)
{
    size_t pos = Utf8TextStart(text);
    out.reserve(out.size() + text.size() - pos);
    while (pos < text.size()) {
        const unsigned char b = static_cast<unsigned char>(text[pos]);
        if (b < 0x80) {
            out.push_back(b < 0x20 || b == 0x7F ? ' ' : char(b));
            ++pos;
            continue;
        }
        const size_t at = pos;
        const char32_t c = NextUtf8Char(text, pos);
        if (c == 0xFFFD && pos - at != 3)
            AppendUtf8Of(out, c);
        else
            out.append(text.data() + at, pos - at);
    }
}
