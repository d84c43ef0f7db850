#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>

/** @brief Writes a text to a command-line stream as UTF-8, whatever the locale's encoding. */
inline void WriteUtf8(FILE* f, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f);
}
