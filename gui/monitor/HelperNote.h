#pragma once

#include <QWidget>

class HelperClient;
class QAction;
class QLabel;
class QTimer;
class UiSeam;

/**
 * @brief The status-bar note shown while the privileged helper does not serve the window ("Owners of your
 * own processes only"), with the action that starts it through pkexec. It hides itself once the helper
 * serves, and shows again (with the reason as its tip) when the helper is lost.
 */
class HelperNote : public QWidget
{
    Q_OBJECT
public:
    HelperNote(HelperClient& helper, UiSeam& seam, QWidget* parent = nullptr);

    QAction* showEveryOwnerAction() const { return m_action; }

    /** @brief Looks at the helper again: shows or hides the note, finishes a start through pkexec. */
    void update();

signals:
    /** @brief The helper started through pkexec serves now: a refresh shows every owner. */
    void helperReady();

private:
    void startThroughPkexec();

    HelperClient& m_helper;
    UiSeam& m_seam;
    QLabel* m_label;
    QAction* m_action;
    QTimer* m_poll;
    qint64 m_waitingSince = -1; ///< when the pkexec start began (ms since epoch); -1 when none is under way
};
