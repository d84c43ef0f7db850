#pragma once

#include "UiSeam.h"

class QWidget;

/// The real desktop: Qt message boxes and dialogs, the freedesktop handlers, the system clipboard.
class DesktopSeam final : public UiSeam
{
public:
    /** @brief Message boxes and dialogs are parented to the window the caller names (may be null). */
    void setParentWindow(QWidget* parent) { m_parent = parent; }

    MsgAnswer message(MsgKind kind, const QString& text, MsgButtons buttons, MsgAnswer defaultAnswer) override;
    QString saveFileName(const QString& caption, const QString& proposedPath, const QString& filter,
                         const QString& defaultSuffix) override;
    bool openUrl(const QUrl& url) override;
    bool showInFileManager(const QString& path) override;
    void setClipboardText(const QString& text) override;
    void setBusy(bool busy) override;
    bool startProgram(const QString& program, const QStringList& arguments) override;

private:
    QWidget* m_parent = nullptr;
};
