// The file-manager request of the desktop seam, answered by a FileManager1 service on a private session bus.
#include "DesktopSeam.h"

#include <QDBusConnection>
#include <QProcess>
#include <QtTest>

/// Stands in for the desktop's file manager.
class FileManagerService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
    QString startupId = QStringLiteral("unset");

public slots:
    void ShowItems(const QStringList& uris, const QString& startup)
    {
        shown << uris;
        startupId = startup;
    }
};

class TestFileManager : public QObject
{
    Q_OBJECT

private:
    QProcess bus;

private slots:
    void initTestCase()
    {
        // A bus of our own, so no desktop session is touched.
        bus.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        if (!bus.waitForStarted(5000) || !bus.waitForReadyRead(5000))
            QSKIP("dbus-daemon is not available");
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.readLine().trimmed());
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }
    void cleanupTestCase()
    {
        bus.kill();
        bus.waitForFinished(5000);
    }

    void showItemsSelectsTheFile()
    {
        FileManagerService service;
        QDBusConnection session = QDBusConnection::sessionBus();
        QVERIFY(session.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &service,
                                       QDBusConnection::ExportAllSlots));
        QVERIFY(session.registerService(QStringLiteral("org.freedesktop.FileManager1")));

        DesktopSeam seam;
        QVERIFY(seam.showInFileManager(QStringLiteral("/opt/my tools/app")));
        QCOMPARE(service.shown, QStringList{QStringLiteral("file:///opt/my%20tools/app")});
        QCOMPARE(service.startupId, QString());
        session.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        session.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    }
};

QTEST_MAIN(TestFileManager)
#include "tst_filemanager.moc"
