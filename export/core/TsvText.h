#pragma once

#include <string>
#include <string_view>

/** @brief Appends a UTF-8 text as one tab-separated field: control characters (tab and line breaks among them) and
 * DEL become blanks; bytes that are no UTF-8 stand for U+FFFD each, a leading byte-order mark is dropped. */
void AppendTsvUtf8(std::string& out, std::string_view text);
