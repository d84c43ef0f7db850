// The window's entry, loaded by the launcher only when a window is wanted, so that the command line
// starts without the widget libraries.
#include "DesktopSeam.h"
#include "MonitorTexts.h"
#include "TAsyncDnsLookup.h"
#include "TFrmLinkwatchT.h"
#include "TProbeDNS.h"
#include "TWhoisForm.h"
#include "linux/HelperClient.h"
#include "linux/LinuxConnPlatform.h"
#include "linux/LinuxLocalAddresses.h"
#include "linux/LinuxProbePlatform.h"
#include "linux/LinuxProcessPlatform.h"
#include "linux/LinuxScanPlatform.h"
#include "linux/LinuxSockDestroy.h"
#include "linux/LinuxSockDestroyListener.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool isSet(const char* variable)
{
    const char* value = std::getenv(variable);
    return value && *value;
}

// Whether the toolkit has somewhere to show a window: a display in the environment, or a platform chosen by
// QT_QPA_PLATFORM or -platform (offscreen, vnc, ...). Without one it would abort the program with a core dump.
bool displayFound(int argc, char** argv)
{
    if (isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("WAYLAND_SOCKET") || isSet("QT_QPA_PLATFORM"))
        return true;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i][0] == '-' && argv[i][1] == '-' ? argv[i] + 1 : argv[i];
        for (const char* option : {"-platform", "-display"}) {
            const size_t n = std::strlen(option);
            if (!std::strncmp(a, option, n) && (a[n] == '\0' || a[n] == '='))
                return true;
        }
    }
    return false;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int linkwatch_gui_main(int argc, char** argv, const char* version)
{
    // Exports report a file-size limit as an error instead of dying of it.
    std::signal(SIGXFSZ, SIG_IGN);
    if (!displayFound(argc, argv)) {
        std::fputs("linkwatch: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set) to open the window on; "
                   "the command line needs none: see linkwatch --help\n",
                   stderr);
        return 1;
    }
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("linkwatch")); // settings in ~/.config/linkwatch/
    QCoreApplication::setApplicationName(QStringLiteral("linkwatch"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(version));
    QApplication::setApplicationDisplayName(QStringLiteral("Linkwatch"));
    QGuiApplication::setDesktopFileName(QStringLiteral("linkwatch"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/linkwatch.svg")));
    DesktopSeam seam;
    // Started through a file named "whois", the program is the whois window alone.
    const QString program = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toLower();
    if (program == QLatin1String("whois")) {
        TWhoisForm whois(seam, std::make_shared<TAsyncDnsLookup>(), nullptr, QCoreApplication::arguments());
        seam.setParentWindow(&whois);
        whois.show();
        return app.exec();
    }
    LinuxConnPlatform conns;
    LinuxProcessPlatform processes;
    LinuxSockDestroy disconnect;
    LinuxProbePlatform probes;
    TProbeDNS dns(MakeLinuxDnsTransport());
    const auto scan = MakeLinuxScanPlatform();
    LinuxSockDestroyListener destroyListener;
    // A member of the helper's group sees every owner through it from the start; anyone else may start
    // it later through pkexec from the window. Root needs no helper.
    HelperClient helper(HelperClient::FindHelper());
    const bool useHelper = !NoHelperRequested(argc, argv) && !RunsWithEveryRight() && !helper.path().empty();
    if (useHelper) {
        std::string why;
        if (helper.mayRun())
            helper.start(false, why);
        conns.setHelper(&helper);
        processes.setHelper(&helper);
        disconnect.setHelper(&helper);
    }
    LinuxLocalAddresses localAddresses;
    TFrmLinkwatchT window(seam, Platforms{conns, processes, disconnect, &probes, &dns, scan.get(), &destroyListener,
                                          &localAddresses, useHelper ? &helper : nullptr});
    seam.setParentWindow(&window);
    // Snapshots and row texts are made off the user-interface thread, so the window answers while they run.
    window.setBackgroundRefresh(true);
    window.show();
    return app.exec();
}

/**
 * @brief Test entry: the "Created" cell the window makes for a creation time (days since 1899-12-30,
 * local time), as UTF-8 into buffer; returns its length, or -1 when it does not fit. A test loads
 * this module as the program does and sees through it which copy of the process-wide formats the
 * window reads.
 */
extern "C" __attribute__((visibility("default"))) int linkwatch_gui_created_text(double createDt, char* buffer,
                                                                                 int size)
{
    TConnInfo row;
    row.State = 5;
    row.Protocol = SharedFromQt(QStringLiteral("TCP"));
    row.CreateDT = createDt;
    const QByteArray text = MonitorRowTexts({row}).back().toUtf8();
    if (text.size() >= size)
        return -1;
    std::memcpy(buffer, text.constData(), size_t(text.size()) + 1);
    return int(text.size());
}
