#include "JsonText.h"

#include "Utf8Text.h"

#include <charconv>
#include <cstdint>

void AppendJsonUtf8(std::string& out, std::string_view text)
{
    out.push_back('"');
    size_t pos = Utf8TextStart(text);
    while (pos < text.size()) {
        const size_t run = pos;
        while (pos < text.size() && jsontext::isPlain(static_cast<unsigned char>(text[pos])))
            ++pos;
        out.append(text.data() + run, pos - run);
        if (pos == text.size())
            break;
        const char32_t c = NextUtf8Char(text, pos);
        if (c >= 0x10000) {
            jsontext::appendEscapedUnit(out, char16_t(0xD800 + ((c - 0x10000) >> 10)));
            jsontext::appendEscapedUnit(out, char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            jsontext::appendEscapedUnit(out, char16_t(c));
        }
    }
    out.push_back('"');
}

void AppendJsonWholeNumber(std::string& out, std::string_view text)
{
    if (text.empty()) {
        out.append("null", 4);
        return;
    }
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    size_t b = 0, e = text.size();
    while (b < e && blank(text[b]))
        ++b;
    while (e > b && blank(text[e - 1]))
        --e;
    if (b < e && text[b] == '+')
        ++b;
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data() + b, text.data() + e, value);
    if (b == e || ec != std::errc() || end != text.data() + e)
        value = 0;
    char buf[24];
    const auto written = std::to_chars(buf, buf + sizeof buf, int64_t(value));
    out.append(buf, size_t(written.ptr - buf));
}

std::string TextTableToJson(const std::vector<std::string>& names, const std::vector<std::string>& cells,
                            size_t firstNumeric)
{
    std::vector<std::string> keys;
    keys.reserve(names.size());
    for (const std::string& name : names) {
        keys.emplace_back();
        AppendJsonUtf8(keys.back(), name);
        keys.back().push_back(':');
    }
    const size_t fields = names.size();
    const size_t rows = fields == 0 ? 0 : cells.size() / fields;
    size_t total = 16;
    for (const std::string& c : cells)
        total += c.size() + 4;
    for (const std::string& k : keys)
        total += k.size() * rows;
    std::string out;
    out.reserve(total + total / 8);
    jsontext::appendTable(out, rows, keys, [&](std::string& o, size_t r, size_t f) {
        const std::string& cell = cells[r * fields + f];
        if (f >= firstNumeric)
            AppendJsonWholeNumber(o, cell);
        else
            AppendJsonUtf8(o, cell);
    });
    return out;
}
