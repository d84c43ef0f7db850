#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

/**
 * @brief The grid's row filter: words separated by blanks, all of which must hold. A word holds when some
 * cell of the row contains it, a word that starts with "-" when no cell contains the rest. Case is ignored
 * the way Find ignores it (both sides in lower case). An empty text lets every row through.
 */
class RowFilter
{
public:
    /** @brief Takes a new filter text; false when it filters exactly as the old one. */
    bool setText(const QString& text);
    const QString& text() const { return m_text; }
    /** @brief Whether any word is set. */
    bool isActive() const { return !m_include.isEmpty() || !m_exclude.isEmpty(); }
    /** @brief Whether a row passes; rowText is made by appendRowText. */
    bool accepts(QStringView rowText) const;
    /** @brief The same for a row text made by appendAsciiRowText. */
    bool accepts(QLatin1StringView rowText) const;

    /** @brief Appends the text a row is matched against: its cells in lower case, each followed by a line break. */
    static void appendRowText(QString& out, const QString* cells, int count);
    /**
     * @brief The same, one byte a character, for cells all in ASCII (see isAscii): half the memory of a large
     * table's texts, matched the same way.
     */
    static void appendAsciiRowText(QByteArray& out, const QString* cells, int count);
    static bool isAscii(QStringView text);

private:
    QString m_text;
    QStringList m_include;
    QStringList m_exclude;
    /// The words in ASCII for row texts in bytes; a word with any other character is found in none of them.
    struct AsciiWord
    {
        QByteArray bytes;
        bool ascii = false;
    };
    std::vector<AsciiWord> m_includeAscii;
    std::vector<AsciiWord> m_excludeAscii;
};
