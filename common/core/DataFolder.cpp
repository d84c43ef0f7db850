#include "DataFolder.h"

#include <climits>
#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <unistd.h>

std::string CleanPathText(std::string_view path)
{
    const bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        if (part == ".." && !parts.empty() && parts.back() != "..")
            parts.pop_back();
        else if (part == ".." && absolute)
            continue; // nothing above the root
        else
            parts.push_back(part);
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += '/';
        out += parts[i];
    }
    return out.empty() ? "." : out;
}

namespace {

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The folder of the running program, from the kernel's link to it.
std::string programFolder()
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0 || n >= ssize_t(sizeof buf))
        return {};
    std::string path(buf, size_t(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

std::string LinkwatchDataFolder()
{
    const std::string home = environment("LINKWATCH_HOME");
    if (!home.empty()) {
        if (home.front() == '/')
            return CleanPathText(home);
        char cwd[PATH_MAX];
        return CleanPathText(std::string(::getcwd(cwd, sizeof cwd) ? cwd : "/") + "/" + home);
    }
    // Run from its build or unpacked folder, the program keeps its files beside itself. An installed program's
    // folder (/usr/bin and the like) is no place for user files, even when root could write there.
    const std::string own = programFolder();
    bool system = false;
    for (const char* dir : {"/usr/", "/bin", "/sbin", "/lib", "/opt/", "/snap/"})
        system = system || own.starts_with(dir);
    if (!own.empty() && !system && ::access(own.c_str(), W_OK) == 0)
        return own;
    const std::string data = UserDataFolder();
    return data.empty() ? std::string() : data + "/linkwatch";
}

std::string UserDataFolder()
{
    // A relative XDG_DATA_HOME is invalid and ignored; without HOME the password database knows the home folder (a
    // service or cron job often has no HOME, and "/" is no one's home).
    const std::string xdg = environment("XDG_DATA_HOME");
    if (!xdg.empty() && xdg.front() == '/')
        return CleanPathText(xdg);
    std::string home = environment("HOME");
    if (home.empty() || home.front() != '/') {
        home.clear();
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
            found->pw_dir[0] == '/')
            home = found->pw_dir;
    }
    if (home.empty())
        return {};
    return CleanPathText(home + "/.local/share");
}
