// The message boxes of the desktop seam, looked at while they are open.
#include "DesktopSeam.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

class TestDesktopSeam : public QObject
{
    Q_OBJECT

private slots:
    void messagesShowMarkupAsPlainText()
    {
        // A server's HTML error page reaches the box through an error text.
        const QString text = QStringLiteral("Invalid JSON returned: <html><body><p>Not JSON</p></body></html>");
        QString shown;
        Qt::TextFormat format = Qt::AutoText;
        QTimer::singleShot(0, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            format = box->textFormat();
            if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
                shown = label->text();
            box->accept();
        });
        DesktopSeam seam;
        seam.message(MsgKind::Error, text, MsgButtons::Ok, MsgAnswer::Ok);
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(shown, text);
    }
};

QTEST_MAIN(TestDesktopSeam)
#include "tst_desktopseam.moc"
