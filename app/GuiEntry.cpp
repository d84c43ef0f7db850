// The window's entry, loaded by the launcher only when a window is wanted, so that the command line
// starts without the widget libraries.
#include "DesktopSeam.h"
#include "TFrmLinkwatchT.h"
#include "linux/LinuxConnPlatform.h"
#include "linux/LinuxProcessPlatform.h"
#include "linux/LinuxScanPlatform.h"
#include "linux/LinuxSockDestroy.h"

#include <QApplication>
#include <QIcon>

#include <csignal>

extern "C" __attribute__((visibility("default"))) int linkwatch_gui_main(int argc, char** argv, const char* version)
{
    // Exports report a file-size limit as an error instead of dying of it.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("linkwatch"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(version));
    QApplication::setApplicationDisplayName(QStringLiteral("Linkwatch"));
    QGuiApplication::setDesktopFileName(QStringLiteral("linkwatch"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/linkwatch.svg")));
    DesktopSeam seam;
    LinuxConnPlatform conns;
    LinuxProcessPlatform processes;
    LinuxSockDestroy disconnect;
    const auto scan = MakeLinuxScanPlatform();
    TFrmLinkwatchT window(seam, Platforms{conns, processes, disconnect, scan.get()});
    seam.setParentWindow(&window);
    window.show();
    return app.exec();
}
