#pragma once

#include <QString>

/** @brief Parses a 32-bit integer: leading blanks skipped, a sign allowed, nothing after the digits. */
bool TextToInt(const QString& text, int& value);
