#include "OpenURL.h"

#include "UiSeam.h"

#include <QDir>
#include <QRegularExpression>
#include <QUrl>

namespace {

// Blanks and control characters, as a trim of the shell's own would remove.
QString trimControls(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

bool LooksLikeUrl(const QString& address)
{
    // A word, a dot and a word somewhere in the text, with an optional scheme in front.
    static const QRegularExpression pattern(
        QStringLiteral("(?:(?:https?|ftp):\\/\\/)?[\\w/\\-?=%.]+\\.[\\w/\\-&?=%.]+"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(address).hasMatch();
}

bool OpenURL(UiSeam& seam, const QString& address)
{
    const QString trimmed = trimControls(address);
    if (trimmed.isEmpty())
        return false;
    if (!LooksLikeUrl(address)) {
        seam.message(MsgKind::Warning, QStringLiteral("Invalid url!\n\r") + address);
        return false;
    }
    // A local path becomes a file URL; anything else goes as the user would type it into a browser.
    const QUrl url = QDir::isAbsolutePath(trimmed) ? QUrl::fromLocalFile(trimmed) : QUrl::fromUserInput(trimmed);
    return seam.openUrl(url);
}
