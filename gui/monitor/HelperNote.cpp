#include "HelperNote.h"

#include "UiSeam.h"
#include "linux/HelperClient.h"

#include <QAction>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

namespace {

constexpr int kPollMs = 500;
constexpr qint64 kConsentMs = 5 * 60 * 1000; ///< the administrator's password prompt, at most

} // namespace

HelperNote::HelperNote(HelperClient& helper, UiSeam& seam, QWidget* parent)
    : QWidget(parent), m_helper(helper), m_seam(seam)
{
    setObjectName(QStringLiteral("HelperNote"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    m_label = new QLabel(QStringLiteral("Owners of your own processes only"), this);
    m_label->setObjectName(QStringLiteral("HelperNoteText"));
    m_label->setAccessibleName(m_label->text());
    m_action = new QAction(QStringLiteral("Show every owner…"), this);
    m_action->setObjectName(QStringLiteral("ShowEveryOwner"));
    m_action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    m_action->setShortcutContext(Qt::WindowShortcut);
    auto* button = new QToolButton(this);
    button->setDefaultAction(m_action);
    button->setAccessibleName(QStringLiteral("Show every owner"));
    button->setFocusPolicy(Qt::StrongFocus);
    addAction(m_action);
    row->addWidget(m_label);
    row->addWidget(button);
    connect(m_action, &QAction::triggered, this, &HelperNote::startThroughPkexec);
    m_poll = new QTimer(this);
    m_poll->setInterval(kPollMs);
    connect(m_poll, &QTimer::timeout, this, &HelperNote::update);
    m_poll->start();
    update();
}

void HelperNote::update()
{
    HelperClient::State state = m_helper.state();
    QString unanswered;
    if (m_waitingSince >= 0 && state == HelperClient::State::Starting) {
        state = m_helper.waitReady(0);
        if (state == HelperClient::State::Starting &&
            QDateTime::currentMSecsSinceEpoch() - m_waitingSince > kConsentMs) {
            m_helper.stop();
            state = m_helper.state();
            unanswered = QStringLiteral("the password was not given within five minutes");
        }
    }
    // A helper started directly counts until it greets; one without the rights (the package's answer
    // was no) does not.
    const bool serving = m_helper.servesOwners() || (state == HelperClient::State::Starting && m_waitingSince < 0);
    const bool waiting = state == HelperClient::State::Starting && m_waitingSince >= 0;
    bool refused = false;
    if (m_waitingSince >= 0 && state != HelperClient::State::Starting) {
        m_waitingSince = -1;
        if (m_helper.servesOwners())
            emit helperReady();
        else
            refused = true;
    }
    const bool pkexec = m_helper.mayRunThroughPkexec();
    m_action->setEnabled(!waiting && pkexec);
    m_action->setToolTip(pkexec ? QStringLiteral("Starts the helper with the administrator's password")
                                : QStringLiteral("Needs pkexec (the package pkexec) and the installed helper"));
    const QString why = QString::fromStdString(m_helper.lostReason());
    // Escaped: the reason holds pkexec's and the helper's words, which a tip would take for markup.
    const QString tip = QStringLiteral("The helper stopped: ") + why;
    m_label->setToolTip(why.isEmpty() ? QString() : QStringLiteral("<p>%1</p>").arg(tip.toHtmlEscaped()));
    setVisible(!serving);
    if (!refused)
        return;
    // The user asked and waited: the answer, whatever it is, is said where they look, not only in a tip.
    QString reason = unanswered.isEmpty() ? why : unanswered;
    if (reason.isEmpty())
        reason = QStringLiteral("it holds no rights to list every owner");
    m_seam.message(MsgKind::Warning,
                   QStringLiteral("The helper was not started, so only the owners of your own processes are shown: ") +
                       reason);
}

void HelperNote::startThroughPkexec()
{
    // A helper running without the rights gives way to one started with the administrator's consent.
    m_helper.stop();
    std::string why;
    if (!m_helper.start(true, why)) {
        m_seam.message(MsgKind::Error,
                       QStringLiteral("Cannot start the helper through pkexec: %1").arg(QString::fromStdString(why)));
        return;
    }
    m_waitingSince = QDateTime::currentMSecsSinceEpoch();
    update();
}
