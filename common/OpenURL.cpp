#include "OpenURL.h"

#include "CommonFunctions.h"
#include "UiSeam.h"

#include <QDir>
#include <QRegularExpression>
#include <QUrl>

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
