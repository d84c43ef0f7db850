#pragma once

// JSON as the exports write it: pure ASCII, every UTF-16 code unit from U+0080 (and each control character
// without a short form) as \uXXXX, so a character above U+FFFF is its surrogate pair.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace jsontext {

inline constexpr char kHex[] = "0123456789ABCDEF";
/// The start of a JSON file: the UTF-8 byte-order mark and the array's bracket.
inline constexpr std::string_view kFileStart = "\xEF\xBB\xBF[";
/// The end of a JSON file.
inline constexpr std::string_view kFileEnd = "]\r\n";

/// Whether a code unit goes out as it is inside a JSON string.
inline bool isPlain(char32_t u)
{
    return u >= 0x20 && u < 0x80 && u != u'"' && u != u'\\';
}

/** @brief Appends the escaped form of one UTF-16 code unit that is not plain to any byte container. */
template <typename Out> void appendEscapedUnit(Out& out, char16_t u)
{
    switch (u) {
    case u'"':
        out.append("\\\"", 2);
        return;
    case u'\\':
        out.append("\\\\", 2);
        return;
    case 0x08:
        out.append("\\b", 2);
        return;
    case 0x09:
        out.append("\\t", 2);
        return;
    case 0x0A:
        out.append("\\n", 2);
        return;
    case 0x0C:
        out.append("\\f", 2);
        return;
    case 0x0D:
        out.append("\\r", 2);
        return;
    default:
        break;
    }
    // Control characters and everything from U+0080, surrogates one by one.
    const char esc[6] = {'\\', 'u', kHex[(u >> 12) & 0xF], kHex[(u >> 8) & 0xF], kHex[(u >> 4) & 0xF], kHex[u & 0xF]};
    out.append(esc, 6);
}

/**
 * @brief Appends a JSON array of objects, one per row, members in field order: `keys` are the members' names
 * already as JSON strings followed by ':'; `value(out, row, field)` appends a member's value.
 */
template <typename Out, typename Key, typename Value>
void appendTable(Out& out, size_t rows, const std::vector<Key>& keys, Value value)
{
    out.append(kFileStart.data(), kFileStart.size());
    for (size_t r = 0; r < rows; ++r) {
        if (r > 0)
            out.push_back(',');
        out.push_back('{');
        for (size_t f = 0; f < keys.size(); ++f) {
            if (f > 0)
                out.push_back(',');
            out.append(keys[f].data(), keys[f].size());
            value(out, r, f);
        }
        out.push_back('}');
    }
    out.append(kFileEnd.data(), kFileEnd.size());
}

} // namespace jsontext

/** @brief Appends a UTF-8 text as a JSON string (quoted, escaped, pure ASCII); bytes that are no UTF-8 stand for
 * U+FFFD each, a leading byte-order mark is dropped. */
void AppendJsonUtf8(std::string& out, std::string_view text);

/** @brief Appends the text of a whole number as a JSON number: decimal digits between optional blanks, with an
 * optional '+' (read as unsigned and written as signed 64 bits); null when empty, 0 when it is no such number. */
void AppendJsonWholeNumber(std::string& out, std::string_view text);

/**
 * @brief The JSON file of a table of texts, `names.size()` cells per row: the byte-order mark, one compact array of
 * objects keyed by the names, CR LF. Fields from `firstNumeric` on are whole numbers (AppendJsonWholeNumber), the
 * others strings.
 */
std::string TextTableToJson(const std::vector<std::string>& names, const std::vector<std::string>& cells,
                            size_t firstNumeric);
