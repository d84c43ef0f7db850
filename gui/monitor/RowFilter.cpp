#include "RowFilter.h"

#include <QRegularExpression>

#include <string_view>

namespace {

bool containsBytes(QLatin1StringView text, const QByteArray& word)
{
    return std::string_view(text.data(), size_t(text.size())).find(std::string_view(word.constData(), size_t(word.size()))) !=
           std::string_view::npos;
}

} // namespace

bool RowFilter::setText(const QString& text)
{
    m_text = text;
    QStringList include, exclude;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const QString& word : text.split(blanks, Qt::SkipEmptyParts)) {
        if (word.startsWith(QLatin1Char('-'))) {
            if (word.size() > 1) // a lone "-" is a word still being typed
                exclude << word.mid(1).toLower();
        } else {
            include << word.toLower();
        }
    }
    if (include == m_include && exclude == m_exclude)
        return false;
    m_include = std::move(include);
    m_exclude = std::move(exclude);
    auto ascii = [](const QStringList& words) {
        std::vector<AsciiWord> out;
        for (const QString& w : words)
            out.push_back(isAscii(w) ? AsciiWord{w.toLatin1(), true} : AsciiWord{});
        return out;
    };
    m_includeAscii = ascii(m_include);
    m_excludeAscii = ascii(m_exclude);
    return true;
}

bool RowFilter::accepts(QLatin1StringView rowText) const
{
    for (const AsciiWord& word : m_includeAscii)
        if (!word.ascii || !containsBytes(rowText, word.bytes))
            return false;
    for (const AsciiWord& word : m_excludeAscii)
        if (word.ascii && containsBytes(rowText, word.bytes))
            return false;
    return true;
}

bool RowFilter::isAscii(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

void RowFilter::appendAsciiRowText(QByteArray& out, const QString* cells, int count)
{
    for (int i = 0; i < count; ++i) {
        // Written through a pointer: an append a character would check the array's room each time.
        const QString& cell = cells[i];
        const qsizetype at = out.size();
        out.resize(at + cell.size() + 1);
        char* p = out.data() + at;
        for (QChar c : cell) {
            const char16_t u = c.unicode();
            *p++ = char(u >= 'A' && u <= 'Z' ? u + 32 : u);
        }
        *p = '\n';
    }
}

bool RowFilter::accepts(QStringView rowText) const
{
    for (const QString& word : m_include)
        if (!rowText.contains(word))
            return false;
    for (const QString& word : m_exclude)
        if (rowText.contains(word))
            return false;
    return true;
}

void RowFilter::appendRowText(QString& out, const QString* cells, int count)
{
    for (int i = 0; i < count; ++i) {
        const QString& cell = cells[i];
        bool ascii = true;
        for (QChar c : cell)
            if (c.unicode() >= 0x80) {
                ascii = false;
                break;
            }
        if (ascii) {
            // The common case, without a temporary string per cell.
            const qsizetype at = out.size();
            out += cell;
            QChar* p = out.data() + at;
            for (qsizetype k = 0; k < cell.size(); ++k)
                if (p[k].unicode() >= 'A' && p[k].unicode() <= 'Z')
                    p[k] = QChar(p[k].unicode() + 32);
        } else {
            out += cell.toLower();
        }
        out += QLatin1Char('\n');
    }
}
