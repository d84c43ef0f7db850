#pragma once

// The Qt side of the command line, for the command module's runners: their texts are QStrings.
#include "CliOutput.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

/** @brief Writes a text to a command-line stream as UTF-8, whatever the locale's encoding. */
inline void WriteUtf8(FILE* f, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f);
}

/** @brief The arguments as texts for a parser of the module (invalid UTF-8 bytes become U+FFFD). */
inline QStringList ArgumentTexts(const std::vector<std::string>& arguments)
{
    QStringList texts;
    texts.reserve(qsizetype(arguments.size()));
    for (const std::string& argument : arguments)
        texts.append(QString::fromUtf8(argument.data(), qsizetype(argument.size())));
    return texts;
}

/**
 * @brief Text from the network made harmless for a terminal: control characters (C0 but tab, DEL, C1) become
 * blanks, so no escape sequence reaches the terminal. With @p keepLineFeeds, LF stays a line break.
 */
inline QString TerminalText(QString text, bool keepLineFeeds)
{
    for (QChar& c : text) {
        const ushort u = c.unicode();
        if ((u < 0x20 && u != '\t' && !(keepLineFeeds && u == '\n')) || (u >= 0x7f && u <= 0x9f))
            c = QLatin1Char(' ');
    }
    return text;
}

/**
 * @brief Appends a field of a tab-separated line: tabs, line breaks and other control characters (ESC above all,
 * which would reach the terminal of whoever reads it) become blanks. The bytes are built straight as UTF-8: most
 * texts are ASCII and copy as they are.
 */
inline void AppendTsvField(QByteArray& out, const QString& text)
{
    const QChar* p = text.constData();
    const qsizetype n = text.size();
    bool ascii = true;
    for (qsizetype i = 0; i < n && ascii; ++i)
        ascii = p[i].unicode() < 0x80;
    if (!ascii) {
        QString t = text;
        for (QChar& c : t)
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                c = QLatin1Char(' ');
        out += t.toUtf8();
        return;
    }
    const qsizetype start = out.size();
    out.resize(start + n);
    char* d = out.data() + start;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = char(p[i].unicode());
        d[i] = (uchar(c) < 0x20 || c == 0x7f) ? ' ' : c;
    }
}

/**
 * @brief Server text that arrives in pieces, for a terminal: CR LF and a lone CR become LF (also when a CR LF is
 * split between two pieces), other control characters blanks (TerminalText).
 */
class TerminalTextStream
{
public:
    /** @brief The terminal text of the next piece. */
    QString next(const QString& piece)
    {
        QString text = m_pendingCr ? QStringLiteral("\r") + piece : piece;
        m_pendingCr = text.endsWith(QLatin1Char('\r'));
        if (m_pendingCr)
            text.chop(1);
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        return TerminalText(text, true);
    }
    /** @brief What the last piece held back: a final CR as a line break. */
    QString finish()
    {
        const bool pending = m_pendingCr;
        m_pendingCr = false;
        return pending ? QStringLiteral("\n") : QString();
    }

private:
    bool m_pendingCr = false;
};
