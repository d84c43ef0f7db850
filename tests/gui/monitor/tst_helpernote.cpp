// The status-bar note: shown while no helper with the rights serves the window, gone once one does.
#include "HelperNote.h"
#include "StandInScript.h"
#include "fakes/FakeSeam.h"
#include "linux/HelperClient.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>

#include <sys/stat.h>

namespace {

QString script(const char* name, const QByteArray& body)
{
    return WriteStandInScript(
        QDir::tempPath() + QStringLiteral("/lw-helpernote-%1").arg(QCoreApplication::applicationPid()), name, body);
}

// A stand-in helper that greets with the given capability bits, then waits for its channel to close.
QString greeter(const char* name, int caps)
{
    return script(name,
                  QStringLiteral("printf '\\006\\000\\000\\000\\001\\200\\%1\\000\\000\\000'\nexec cat >/dev/null")
                      .arg(caps, 3, 8, QLatin1Char('0'))
                      .toLatin1());
}

} // namespace

class TestHelperNote : public QObject
{
    Q_OBJECT
private slots:
    void shownUntilAHelperWithTheRightsServes_data()
    {
        QTest::addColumn<int>("caps");
        QTest::addColumn<bool>("shown");
        QTest::newRow("no helper at all") << -1 << true;
        QTest::newRow("a helper without capabilities") << 0 << true;
        QTest::newRow("a helper that may list every owner") << 15 << false;
    }

    void shownUntilAHelperWithTheRightsServes()
    {
        QFETCH(int, caps);
        QFETCH(bool, shown);
        const QString path = caps < 0 ? QStringLiteral("/nonexistent/linkwatch-helper") : greeter("greeter", caps);
        HelperClient helper(path.toStdString());
        std::string why;
        if (caps >= 0)
            QVERIFY(helper.start(false, why));
        helper.waitReady(5000);
        FakeSeam seam;
        QWidget parent;
        HelperNote note(helper, seam, &parent);
        parent.show();
        note.update();
        QCOMPARE(note.isVisible(), shown);
        const auto* label = note.findChild<QLabel*>(QStringLiteral("HelperNoteText"));
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("Owners of your own processes only"));
        QCOMPARE(note.showEveryOwnerAction()->text(), QStringLiteral("Show every owner…"));
        QVERIFY(!label->accessibleName().isEmpty());
        helper.stop();
    }

    // "Show every owner…" through a stand-in pkexec: the helper it starts serves and the window refreshes,
    // or its refusal is said in a message box, not only in the note's tip.
    void showEveryOwnerEndsInARefreshOrAMessage_data()
    {
        QTest::addColumn<QByteArray>("pkexec");
        QTest::addColumn<bool>("serves");
        QTest::addColumn<QString>("message");
        QTest::newRow("allowed") << QByteArray("exec \"$2\"") << true << QString();
        QTest::newRow("no agent") << QByteArray("echo 'Error executing command as another user: No authentication "
                                                "agent found.' >&2; exit 127")
                                  << false
                                  << QStringLiteral(
                                         "The helper was not started, so only the owners of your own processes "
                                         "are shown: pkexec said: Error executing "
                                         "command as another user: No authentication agent found.");
        QTest::newRow("dismissed") << QByteArray("exit 126") << false
                                   << QStringLiteral("The helper was not started, so only the owners of your own "
                                                     "processes are shown: the administrator's password was not given");
    }

    void showEveryOwnerEndsInARefreshOrAMessage()
    {
        QFETCH(QByteArray, pkexec);
        QFETCH(bool, serves);
        QFETCH(QString, message);
        HelperClient helper(greeter("every-owner", 15).toStdString(), script("pkexec", pkexec).toStdString());
        FakeSeam seam;
        QWidget parent;
        HelperNote note(helper, seam, &parent);
        parent.show();
        QVERIFY(note.isVisible());
        int refreshes = 0;
        connect(&note, &HelperNote::helperReady, this, [&] { ++refreshes; });
        QVERIFY(note.showEveryOwnerAction()->isEnabled());
        note.showEveryOwnerAction()->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(refreshes > 0 || !seam.messages.isEmpty(), 5000);
        QTest::qWait(600); // one more look of the note: nothing is said or done twice
        QCOMPARE(refreshes, serves ? 1 : 0);
        QCOMPARE(note.isVisible(), !serves);
        QCOMPARE(seam.messages.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty()) {
            QCOMPARE(seam.messages.front().first, MsgKind::Warning);
            QCOMPARE(seam.messages.front().second, message);
            QVERIFY(note.showEveryOwnerAction()->isEnabled()); // it may be tried again
        }
        helper.stop();
    }
};

QTEST_MAIN(TestHelperNote)
#include "tst_helpernote.moc"
