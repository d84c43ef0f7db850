#include "CommonFunctions.h"
#include "SnapshotCli.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

namespace {

// The window lives in a module beside the program (or in ../lib/linkwatch when installed).
int runWindow(int argc, char** argv)
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, size_t(n)) : std::string(argv[0]);
    dir = dir.substr(0, dir.rfind('/') + 1);
    std::string error;
    for (const std::string& path : {dir + "linkwatch-gui.so", dir + "../lib/linkwatch/linkwatch-gui.so"}) {
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            error += std::string("\n  ") + dlerror();
            continue;
        }
        using Entry = int (*)(int, char**, const char*);
        auto entry = reinterpret_cast<Entry>(dlsym(module, "linkwatch_gui_main"));
        if (!entry) {
            error += std::string("\n  ") + path + ": no window entry";
            continue;
        }
        return entry(argc, argv, LINKWATCH_VERSION);
    }
    std::fprintf(stderr, "linkwatch: cannot load the window module:%s\n", error.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    InitFormatSettings();
    if (!IsCommandLineRun(argc, argv))
        return runWindow(argc, argv);
    // No display needed: the command line works over ssh and in scripts.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("linkwatch"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LINKWATCH_VERSION));
    return RunCommandLine(app.arguments(), stdout, stderr);
}
