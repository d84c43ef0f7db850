// The window's entry, loaded by the launcher only when a window is wanted, so that the command line
// starts without the widget libraries.
#include "DesktopSeam.h"
#include "TFrmLinkwatchT.h"
#include "linux/LinuxConnPlatform.h"
#include "linux/LinuxProcessPlatform.h"
#include "linux/LinuxSockDestroy.h"
#include "linux/LinuxSockDestroyListener.h"

#include <QApplication>
#include <QIcon>

#include <csignal>

extern "C" __attribute__((visibility("default"))) int linkwatch_gui_main(int argc, char** argv, const char* version)
{
    // Exports report a file-size limit as an error instead of dying of it.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("linkwatch")); // settings in ~/.config/linkwatch/
    QCoreApplication::setApplicationName(QStringLiteral("linkwatch"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(version));
    QApplication::setApplicationDisplayName(QStringLiteral("Linkwatch"));
    QGuiApplication::setDesktopFileName(QStringLiteral("linkwatch"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/linkwatch.svg")));
    DesktopSeam seam;
    LinuxConnPlatform conns;
    LinuxProcessPlatform processes;
    LinuxSockDestroy disconnect;
    LinuxSockDestroyListener destroyListener;
    TFrmLinkwatchT window(seam, Platforms{conns, processes, disconnect, &destroyListener});
    seam.setParentWindow(&window);
    window.show();
    return app.exec();
}
