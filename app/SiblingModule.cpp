#include "SiblingModule.h"

#include <dlfcn.h>
#include <unistd.h>

void* LoadSiblingSymbol(const char* module, const char* symbol, std::string* error)
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, size_t(n)) : std::string();
    dir = dir.substr(0, dir.rfind('/') + 1);
    std::string reasons;
    for (const std::string& path : {dir + module, dir + "../lib/linkwatch/" + module}) {
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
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
