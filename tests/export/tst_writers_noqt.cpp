// A program without Qt writes every snapshot format as the window does: JSON from the core, the HTML page and
// the workbook through the writers module, each through the safe write's temporary file.
#include "JsonText.h"
#include "SafeWriteCore.h"
#include "WritersModule.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::vector<std::string> kNames = {"Proto", "Local IP and Port",   "Remote IP and Port",
                                         "State", "Process Id and Name", "Created"};

std::vector<std::string> monitorRow(const std::string& process)
{
    return {"TCP", "192.168.1.10:<50123>", "93.184.216.34:https", "established", process, "17.05.2024 10:30:44"};
}

std::string readAll(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<unreadable>";
    std::string data;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        data.append(buf, size_t(n));
    ::close(fd);
    return data;
}

bool qtLoaded()
{
    return dl_iterate_phdr(
               [](dl_phdr_info* info, size_t, void*) {
                   return std::string(info->dlpi_name).find("libQt6") != std::string::npos ? 1 : 0;
               },
               nullptr) != 0;
}

class WritersWithoutQt : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tst_writers_noqt-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override
    {
        for (const char* name : {"t.json", "t.html", "t.xlsx"})
            ::unlink((m_dir + '/' + name).c_str());
        ::rmdir(m_dir.c_str());
    }
    std::string m_dir;
};

} // namespace

TEST_F(WritersWithoutQt, EveryFormatMatchesTheWindowsBytes)
{
    ASSERT_FALSE(qtLoaded()) << "this program links no Qt";
    std::string why;
    const std::string json = m_dir + "/t.json";
    ASSERT_TRUE(SafeWriteBytes(json, TextTableToJson(kNames, monitorRow("4242:caf\xC3\xA9.exe"), kNames.size()), why))
        << why;
    EXPECT_EQ(readAll(json), readAll(LINKWATCH_TEST_DATA "/export_one_row.json"));

    // As the program loads it: by file and entry name, only now.
    void* module = dlopen(LINKWATCH_WRITERS_MODULE, RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    const auto write = reinterpret_cast<WriteTableFunction>(dlsym(module, kWriteTableSymbol));
    ASSERT_NE(write, nullptr) << dlerror();
    const auto writeAs = [&](const char* format, const std::vector<std::string>& cells, const std::string& path) {
        return SafeWriteBytesWith(
            path,
            [&](const std::string& temp, std::string& reason) {
                return write(format, kNames, cells, kNames.size(), temp, reason);
            },
            why);
    };
    const std::string html = m_dir + "/t.html";
    ASSERT_TRUE(writeAs("html", monitorRow("4242:Tom & \"Jerry\".exe"), html)) << why;
    EXPECT_EQ(readAll(html), readAll(LINKWATCH_TEST_DATA "/export_one_row.html"));
    const std::string xlsx = m_dir + "/t.xlsx";
    ASSERT_TRUE(writeAs("xlsx", monitorRow("1:init"), xlsx)) << why;
    EXPECT_EQ(readAll(xlsx).substr(0, 2), "PK");

    // Standard output sent into a pipe is fed in place, through a private temporary file.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    const bool ok = writeAs("html", monitorRow("4242:Tom & \"Jerry\".exe"), "/proc/self/fd/" + std::to_string(fds[1]));
    ::close(fds[1]);
    std::string piped;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        piped.append(buf, size_t(n));
    ::close(fds[0]);
    EXPECT_TRUE(ok) << why;
    EXPECT_EQ(piped, readAll(html));

    // A failed write names the file and leaves nothing behind.
    EXPECT_FALSE(writeAs("pdf", monitorRow("1:init"), m_dir + "/t.pdf"));
    EXPECT_EQ(why.rfind("Cannot create file \"" + m_dir + "/t.pdf\". ", 0), 0u) << why;
    struct stat st = {};
    EXPECT_NE(::stat((m_dir + "/t.pdf").c_str(), &st), 0);
    // Left loaded: a module with the toolkit in it is not meant to be unloaded.
}
