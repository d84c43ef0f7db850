#pragma once

#include <QString>

/** @brief @p text without the blanks and control characters (code points up to space) at both ends. */
QString trimControls(const QString& text);
