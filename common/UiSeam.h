#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

/// Kind of a modal message box; decides its icon and title.
enum class MsgKind { Error, Warning, Information, Confirmation };

/// Buttons a message box offers.
enum class MsgButtons { Ok, YesNo };

/// The answer of a message box; None when it was closed without one.
enum class MsgAnswer { None, Ok, Yes, No };

/**
 * @brief Every side effect that leaves the program goes through here: message boxes, save dialogs,
 * the desktop's URL and file handlers, the file manager, the clipboard, the busy cursor and program
 * starts. The desktop implementation lives with the windows; tests put a recording fake in its place.
 */
class UiSeam
{
public:
    virtual ~UiSeam() = default;

    /** @brief Shows a modal message box and returns the button pressed. */
    virtual MsgAnswer message(MsgKind kind, const QString& text, MsgButtons buttons = MsgButtons::Ok,
                              MsgAnswer defaultAnswer = MsgAnswer::Ok) = 0;

    /** @brief Asks for a file name to save to; empty when the user cancelled. */
    virtual QString saveFileName(const QString& caption, const QString& proposedPath, const QString& filter,
                                 const QString& defaultSuffix) = 0;

    /** @brief Opens a URL (or a local file URL) with the desktop's default handler. */
    virtual bool openUrl(const QUrl& url) = 0;

    /** @brief Shows the file manager with the file selected (falls back to opening its folder). */
    virtual bool showInFileManager(const QString& path) = 0;

    /** @brief Puts text on the clipboard. */
    virtual void setClipboardText(const QString& text) = 0;

    /** @brief Switches the busy cursor on or off; calls nest. */
    virtual void setBusy(bool busy) = 0;

    /** @brief Starts a program detached; never through a shell. */
    virtual bool startProgram(const QString& program, const QStringList& arguments) = 0;
};

/// Shows the busy cursor for the life of the object, also when the work in between throws.
class BusyCursor
{
public:
    explicit BusyCursor(UiSeam& seam) : m_seam(seam) { m_seam.setBusy(true); }
    ~BusyCursor() { m_seam.setBusy(false); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    UiSeam& m_seam;
};
