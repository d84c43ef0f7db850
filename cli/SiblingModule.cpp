#include "SiblingModule.h"

#include <dlfcn.h>
#include <unistd.h>

namespace {

// The folder of the program's own file, with its trailing slash; empty when no absolute one is known.
// A relative folder would depend on the working folder, where anyone may have put a library.
std::string ownFolder()
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path = n > 0 ? std::string(self, size_t(n)) : std::string();
    if (path.empty() || path[0] != '/') {
        // Without /proc: the file the loader mapped this code from.
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&LoadSiblingSymbol), &info) && info.dli_fname)
            path = info.dli_fname;
    }
    if (path.empty() || path[0] != '/')
        return {};
    return path.substr(0, path.rfind('/') + 1);
}

} // namespace

void* LoadSiblingSymbol(const char* module, const char* symbol, std::string* error)
{
    const std::string dir = ownFolder();
    if (dir.empty()) {
        if (error)
            *error = "\n  no absolute path of the program is known";
        return nullptr;
    }
    std::string reasons;
    for (const std::string& path : {dir + module, dir + "../lib/linkwatch/" + module}) {
        // Lazy: the system libraries a module pulls in (thousands of functions) bind only what a command calls.
        // The module and our libraries under it are linked to bind at load (lw_bind_at_load), so a mismatch
        // among our own files still fails here, with the missing symbol named.
        void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!handle) {
            reasons += std::string("\n  ") + dlerror();
            continue;
        }
        if (void* sym = dlsym(handle, symbol))
            return sym;
        reasons += "\n  " + path + ": no " + symbol;
    }
    if (error)
        *error = reasons;
    return nullptr;
}
