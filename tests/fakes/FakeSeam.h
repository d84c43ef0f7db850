#pragma once

#include "UiSeam.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <utility>

/// Records every side effect and answers dialogs from queues, so window tests need no human.
class FakeSeam : public UiSeam
{
public:
    /// Everything a message box was shown with.
    struct Box
    {
        MsgKind kind;
        QString text;
        MsgButtons buttons;
        MsgAnswer defaultAnswer;
        int busyDepth; ///< busy-cursor depth while the box was up (0: not under the busy cursor)
    };

    QList<std::pair<MsgKind, QString>> messages;
    QList<Box> boxes;                ///< the same boxes as messages, with their buttons, default and cursor
    QList<MsgAnswer> nextAnswers;    ///< popped front; default Ok for Ok boxes, None (closed) for Yes/No boxes
    QStringList nextFileNames;       ///< popped front; empty list means the dialog was cancelled
    QStringList fileDialogProposals; ///< the proposed paths the dialogs were opened with
    QList<QUrl> openedUrls;
    bool openUrlResult = true;
    QStringList shownInFileManager;
    bool showInFileManagerResult = true;
    QStringList clipboard;
    int busyDepth = 0;
    int busyCalls = 0;
    QList<std::pair<QString, QStringList>> startedPrograms;

    MsgAnswer message(MsgKind kind, const QString& text, MsgButtons buttons, MsgAnswer defaultAnswer) override
    {
        messages.append({kind, text});
        boxes.append({kind, text, buttons, defaultAnswer, busyDepth});
        if (!nextAnswers.isEmpty())
            return nextAnswers.takeFirst();
        return buttons == MsgButtons::Ok ? MsgAnswer::Ok : MsgAnswer::None;
    }
    QString saveFileName(const QString&, const QString& proposedPath, const QString&, const QString&) override
    {
        fileDialogProposals.append(proposedPath);
        return nextFileNames.isEmpty() ? QString() : nextFileNames.takeFirst();
    }
    bool openUrl(const QUrl& url) override
    {
        openedUrls.append(url);
        return openUrlResult;
    }
    bool showInFileManager(const QString& path) override
    {
        shownInFileManager.append(path);
        return showInFileManagerResult;
    }
    void setClipboardText(const QString& text) override { clipboard.append(text); }
    void setBusy(bool busy) override
    {
        busyDepth += busy ? 1 : -1;
        if (busy)
            ++busyCalls;
    }
    bool startProgram(const QString& program, const QStringList& arguments) override
    {
        startedPrograms.append({program, arguments});
        return true;
    }

    /** @brief The texts of the messages shown so far. */
    QStringList messageTexts() const
    {
        QStringList texts;
        for (const auto& m : messages)
            texts << m.second;
        return texts;
    }
};
