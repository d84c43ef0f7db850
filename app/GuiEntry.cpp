// The window's entry, loaded by the launcher only when a window is wanted, so that the command line
// starts without the widget libraries.
#include "DesktopSeam.h"
#include "TFrmLinkwatchT.h"
#include "linux/LinuxSockDestroyListener.h"

#include <QApplication>

extern "C" __attribute__((visibility("default"))) int linkwatch_gui_main(int argc, char** argv, const char* version)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("linkwatch")); // settings in ~/.config/linkwatch/
    QCoreApplication::setApplicationName(QStringLiteral("linkwatch"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(version));
    QApplication::setApplicationDisplayName(QStringLiteral("Linkwatch"));
    QGuiApplication::setDesktopFileName(QStringLiteral("linkwatch"));
    DesktopSeam seam;
    LinuxSockDestroyListener destroyListener;
    TFrmLinkwatchT window(seam);
    window.setSockDestroyListener(&destroyListener);
    seam.setParentWindow(&window);
    window.show();
    return app.exec();
}
