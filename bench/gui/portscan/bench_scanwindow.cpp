// The port-scan window scanning every port of 127.0.0.1 (offscreen unless a display is given): the time
// from "Scan" to the last log line, with 65,535 port lines in the log. Usage: bench_scanwindow [shot.png]
#include "LinuxScanPlatform.h"
#include "TFrmPortScan.h"
#include "UiSeam.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTemporaryDir>

#include <cstdio>

namespace {

class QuietSeam : public UiSeam
{
public:
    MsgAnswer message(MsgKind, const QString& text, MsgButtons, MsgAnswer) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        return MsgAnswer::Ok;
    }
    QString saveFileName(const QString&, const QString&, const QString&, const QString&) override { return {}; }
    bool openUrl(const QUrl&) override { return false; }
    bool showInFileManager(const QString&) override { return false; }
    void setClipboardText(const QString&) override {}
    void setBusy(bool) override {}
    bool startProgram(const QString&, const QStringList&) override { return false; }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir home;
    QuietSeam seam;
    const auto platform = MakeLinuxScanPlatform();
    TFrmPortScan window(seam, *platform, home.path());
    window.show();
    window.findChild<QSpinBox*>(QStringLiteral("PortFrom"))->setValue(1);
    window.findChild<QSpinBox*>(QStringLiteral("PortTo"))->setValue(65535);
    QElapsedTimer timer;
    timer.start();
    window.BtnScanClick();
    const qint64 ms = timer.elapsed();
    std::printf("window scan of 127.0.0.1 ports 1-65535: %lld ms, %d log lines\n", static_cast<long long>(ms),
                window.findChild<QPlainTextEdit*>(QStringLiteral("RichResult"))->document()->blockCount());
    if (argc > 1) {
        // The end of the log in view, then the picture of the window.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 300)
            QCoreApplication::processEvents();
        window.grab().save(QString::fromLocal8Bit(argv[1]));
    }
    return 0;
}
