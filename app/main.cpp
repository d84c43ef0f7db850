#include "CommonFunctions.h"
#include "DesktopSeam.h"
#include "SnapshotCli.h"
#include "TFrmLinkwatchT.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("linkwatch"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LINKWATCH_VERSION));
    InitFormatSettings();
    if (IsCommandLineRun(argc, argv)) {
        // No display needed: the command line works over ssh and in scripts.
        QCoreApplication app(argc, argv);
        return RunCommandLine(app.arguments(), stdout, stderr);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Linkwatch"));
    QGuiApplication::setDesktopFileName(QStringLiteral("linkwatch"));
    DesktopSeam seam;
    TFrmLinkwatchT window(seam);
    seam.setParentWindow(&window);
    window.show();
    return app.exec();
}
