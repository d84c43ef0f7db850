#pragma once

#include <string>
#include <string_view>

/** @brief Whether bytes are well-formed UTF-8 (no overlong forms, surrogates or code points above U+10FFFF). */
bool IsValidUtf8(std::string_view bytes);

/** @brief Bytes as well-formed UTF-8: each byte that starts no valid sequence becomes U+FFFD. A file name of the
 * system may be any bytes; every writer of ours writes UTF-8. */
std::string ValidUtf8(std::string_view bytes);
