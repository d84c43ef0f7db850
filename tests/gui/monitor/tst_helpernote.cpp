// The status-bar note: shown while no helper with the rights serves the window, gone once one does.
#include "HelperNote.h"
#include "fakes/FakeSeam.h"
#include "linux/HelperClient.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>

#include <sys/stat.h>

namespace {

// A stand-in helper that greets with the given capability bits, then waits for its channel to close.
QString greeter(const char* name, int caps)
{
    const QString dir = QDir::tempPath() + QStringLiteral("/lw-helpernote-%1").arg(QCoreApplication::applicationPid());
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + QLatin1String(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(
        QStringLiteral("#!/bin/sh\nprintf '\\006\\000\\000\\000\\001\\200\\%1\\000\\000\\000'\nexec cat >/dev/null\n")
            .arg(caps, 3, 8, QLatin1Char('0'))
            .toLatin1());
    f.close();
    ::chmod(QFile::encodeName(path).constData(), 0755);
    return path;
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
};

QTEST_MAIN(TestHelperNote)
#include "tst_helpernote.moc"
