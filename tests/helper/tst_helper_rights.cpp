// The helper with real rights: a copy of it gets its capabilities and its group, and the program's side
// runs under an unprivileged uid (setpriv) inside that group, or outside it. Both copies, and the probe's
// libraries, lie in a folder of their own that any user may enter: the build tree may lie in one that only
// its owner may enter. Where no system log listens, the test is the system log and reads the records.
#include "linux/HelperProtocol.h"
#include "linux/LinuxProcessPlatform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

constexpr uid_t kMember = 64123;
constexpr gid_t kGroup = 64124;
constexpr uid_t kOutsider = 64125;
constexpr gid_t kOutsiderGroup = 64126;

using Fields = QMap<QString, QString>;

QString g_dir; ///< the folder of the copies

// The program's side under another uid: the probe prints key=value lines.
Fields probeAs(uid_t uid, gid_t gid, const QString& helper, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), g_dir);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("setpriv"),
            QStringList{QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(gid),
                        QStringLiteral("--groups=%1").arg(gid), g_dir + QStringLiteral("/helper_probe"), helper} +
                args);
    Fields f;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        f[QStringLiteral("error")] = QStringLiteral("probe did not finish");
        return f;
    }
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            f[QString::fromUtf8(line.left(eq))] = QString::fromUtf8(line.mid(eq + 1));
    }
    if (p.exitCode() != 0)
        f[QStringLiteral("error")] = QString::fromUtf8(p.readAllStandardError());
    return f;
}

struct Fd
{
    int fd;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

uint16_t portOf(int fd)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

int listenOnLoopback()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = loopback(0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0)
        return -1;
    return fd;
}

class HelperRights : public ::testing::Test
{
protected:
    static inline std::string skipReason;
    static inline QString helper; ///< the copy with capabilities, root:kGroup 0750

    static void SetUpTestSuite()
    {
        if (::geteuid() != 0) {
            skipReason = "needs root to give a copy of the helper its capabilities and group";
            return;
        }
        char dirTemplate[] = "/tmp/lw-helper-rights-XXXXXX";
        if (!::mkdtemp(dirTemplate)) {
            skipReason = "cannot make a folder in /tmp";
            return;
        }
        g_dir = QString::fromLocal8Bit(dirTemplate);
        ::chmod(dirTemplate, 0755);
        helper = g_dir + QStringLiteral("/linkwatch-helper");
        bool copied = QFile::copy(QStringLiteral(HELPER_BIN), helper) &&
                      QFile::copy(QStringLiteral(PROBE_BIN), g_dir + QStringLiteral("/helper_probe"));
        for (const QString& lib : QStringLiteral(PROBE_LIBS).split(QLatin1Char(':')))
            copied = copied && QFile::copy(lib, g_dir + QLatin1Char('/') + QFileInfo(lib).fileName());
        if (!copied) {
            skipReason = "cannot copy the helper, the probe or its libraries to " + g_dir.toStdString();
            return;
        }
        const QByteArray path = QFile::encodeName(helper);
        ::chown(path.constData(), 0, kGroup);
        ::chmod(path.constData(), 0750);
        const int rc =
            QProcess::execute(QStringLiteral("setcap"),
                              {QStringLiteral("cap_dac_read_search,cap_sys_ptrace,cap_kill,cap_net_admin=p"), helper});
        if (rc != 0 || ::getxattr(path.constData(), "security.capability", nullptr, 0) <= 0)
            skipReason = "the file system of " + g_dir.toStdString() + " holds no file capabilities (setcap failed)";
        systemLog = listenAsSystemLog();
    }

    static void TearDownTestSuite()
    {
        stopSystemLog();
        if (!g_dir.isEmpty())
            QDir(g_dir).removeRecursively();
        g_dir.clear();
    }

    // The system log, played by the test where none listens; -1 where one does (records are not read then).
    static int listenAsSystemLog()
    {
        struct stat st{};
        if (::lstat("/dev/log", &st) == 0)
            return -1;
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, "/dev/log");
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
            if (fd >= 0)
                ::close(fd);
            return -1;
        }
        ::chmod("/dev/log", 0666);
        return fd;
    }

    static void stopSystemLog()
    {
        if (systemLog >= 0) {
            ::close(systemLog);
            ::unlink("/dev/log");
            systemLog = -1;
        }
    }

    // The records since the last call, or nothing when the test does not play the system log.
    static QStringList records()
    {
        QStringList lines;
        char buf[2048];
        ssize_t n;
        while (systemLog >= 0 && (n = ::recv(systemLog, buf, sizeof buf, 0)) > 0)
            lines << QString::fromUtf8(buf, int(n));
        return lines;
    }

    static inline int systemLog = -1;

    void SetUp() override
    {
        if (!skipReason.empty())
            GTEST_SKIP() << skipReason;
    }
};

} // namespace

TEST_F(HelperRights, AGroupMemberSeesTheOwnerOfARootListener)
{
    const Fd listener{listenOnLoopback()};
    ASSERT_GE(listener.fd, 0);
    const Fields f = probeAs(kMember, kGroup, helper, {QStringLiteral("owners"), QString::number(portOf(listener.fd))});
    ASSERT_FALSE(f.contains(QStringLiteral("error"))) << f.value(QStringLiteral("error")).toStdString();
    EXPECT_EQ(f.value(QStringLiteral("ready")), QStringLiteral("1")) << f.value(QStringLiteral("lost")).toStdString();
    EXPECT_EQ(f.value(QStringLiteral("alone")), QStringLiteral("0")); // its own rights do not reach root's files
    EXPECT_EQ(f.value(QStringLiteral("helped")), QString::number(::getpid()));
}

TEST_F(HelperRights, AKillNeedsTheStartTimeTheClientSaw)
{
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(child.waitForStarted());
    const auto pid = uint32_t(child.processId());
    LinuxProcessPlatform processes;
    const qint64 start = processes.startTime(pid);
    ASSERT_GE(start, 0);

    Fields f =
        probeAs(kMember, kGroup, helper, {QStringLiteral("kill"), QString::number(pid), QString::number(start + 1)});
    EXPECT_EQ(f.value(QStringLiteral("status")), QString::number(ESTALE));
    EXPECT_EQ(child.state(), QProcess::Running);
    for (const char* refused : {"0", "1"}) {
        f = probeAs(kMember, kGroup, helper, {QStringLiteral("kill"), QLatin1String(refused), QStringLiteral("0")});
        EXPECT_EQ(f.value(QStringLiteral("status")), QString::number(EPERM)) << refused;
    }

    records();
    f = probeAs(kMember, kGroup, helper,
                {QStringLiteral("platform-kill"), QString::number(pid), QString::number(start)});
    EXPECT_EQ(f.value(QStringLiteral("killed")), QStringLiteral("1")) << f.value(QStringLiteral("lost")).toStdString();
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit); // SIGKILL
    if (systemLog >= 0) {
        EXPECT_TRUE(records().join('\n').contains(QStringLiteral("uid %1: kills process %2 (sleep)").arg(kMember).arg(pid)));
    }
}

TEST_F(HelperRights, WithoutAnyLogAKillIsRefusedAndTheProcessLives)
{
    if (systemLog < 0)
        GTEST_SKIP() << "a system log listens at /dev/log";
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(child.waitForStarted());
    const auto pid = uint32_t(child.processId());
    const qint64 start = LinuxProcessPlatform().startTime(pid);
    // No system log, and a member may not write the kernel log.
    stopSystemLog();
    const Fields f =
        probeAs(kMember, kGroup, helper, {QStringLiteral("kill"), QString::number(pid), QString::number(start)});
    systemLog = listenAsSystemLog();
    EXPECT_EQ(f.value(QStringLiteral("status")), QString::number(helperproto::kStatusNotRecorded));
    // The client counts the refusal, so the window can say why the kill failed.
    EXPECT_EQ(f.value(QStringLiteral("unrecorded")), QStringLiteral("1"));
    EXPECT_EQ(child.state(), QProcess::Running);
    child.kill();
    child.waitForFinished();
}

TEST_F(HelperRights, ADestroyCutsARootConnectionButNeverAListener)
{
    const Fd listener{listenOnLoopback()};
    ASSERT_GE(listener.fd, 0);
    const Fd client{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    const sockaddr_in to = loopback(portOf(listener.fd));
    ASSERT_EQ(::connect(client.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    const Fd accepted{::accept(listener.fd, nullptr, nullptr)};
    ASSERT_GE(accepted.fd, 0);

    Fields f = probeAs(kMember, kGroup, helper,
                       {QStringLiteral("destroy"), QString::number(portOf(listener.fd)), QStringLiteral("0")});
    EXPECT_EQ(f.value(QStringLiteral("status")), QString::number(EPERM));
    // A made-up peer on the listener's address names no connection.
    f = probeAs(kMember, kGroup, helper,
                {QStringLiteral("destroy"), QString::number(portOf(listener.fd)), QStringLiteral("9")});
    EXPECT_EQ(f.value(QStringLiteral("status")), QString::number(ENOENT));
    records();
    f = probeAs(kMember, kGroup, helper,
                {QStringLiteral("destroy"), QString::number(portOf(client.fd)), QString::number(portOf(listener.fd))});
    EXPECT_EQ(f.value(QStringLiteral("status")), QStringLiteral("0")) << f.value(QStringLiteral("lost")).toStdString();
    if (systemLog >= 0) {
        EXPECT_TRUE(records().join('\n').contains(QStringLiteral("uid %1: cuts connection 127.0.0.1:%2 - 127.0.0.1:%3")
                                                      .arg(kMember)
                                                      .arg(portOf(client.fd))
                                                      .arg(portOf(listener.fd))));
    }
    char c;
    EXPECT_EQ(::recv(client.fd, &c, 1, MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, ECONNABORTED);
    // The listener still takes connections.
    const Fd again{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    EXPECT_EQ(::connect(again.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
}

TEST_F(HelperRights, AUserOutsideTheGroupCannotRunIt)
{
    const Fields f = probeAs(kOutsider, kOutsiderGroup, helper, {QStringLiteral("start")});
    EXPECT_EQ(f.value(QStringLiteral("mayRun")), QStringLiteral("0"));
    EXPECT_EQ(f.value(QStringLiteral("started")), QStringLiteral("0"));
}

TEST_F(HelperRights, MalformedAndOversizedRequestsEndTheChannelCleanly)
{
    auto frame = [](uint32_t length, QByteArray payload) {
        QByteArray b;
        for (int i = 0; i < 4; ++i)
            b.append(char(length >> (8 * i)));
        return b + payload;
    };
    const QByteArray owners = frame(2, QByteArray("\x01\x01", 2));
    const struct
    {
        const char* name;
        QByteArray input;
        int exitCode;
        int answers; ///< frames after the greeting
    } cases[] = {
        {"channel closed at once", {}, 0, 0},
        {"two gigabytes announced", frame(0x7fffffff, {}), 3, 1},
        {"one byte over the request bound", frame(helperproto::kMaxRequestPayload + 1, QByteArray(65, 0)), 3, 1},
        {"a frame too short for its type", frame(1, QByteArray(1, 1)), 3, 1},
        {"another version", frame(2, QByteArray("\x02\x01", 2)), 3, 1},
        {"an unknown request", frame(2, QByteArray("\x01\x09", 2)), 3, 1},
        {"a kill with a byte too many", frame(15, QByteArray("\x01\x02", 2) + QByteArray(13, 0)), 3, 1},
        {"a request cut short by the close", frame(14, QByteArray("\x01\x02\x05", 3)), 3, 1},
        {"a good request, then garbage", owners + QByteArray("\xff\xff\xff\xff", 4), 3, 2},
    };
    for (const auto& c : cases) {
        QProcess p;
        p.start(helper, {});
        ASSERT_TRUE(p.waitForStarted()) << c.name;
        p.write(c.input);
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(10000)) << c.name;
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << c.name;
        EXPECT_EQ(p.exitCode(), c.exitCode) << c.name;
        const QByteArray out = p.readAllStandardOutput();
        int frames = 0;
        size_t at = 0, size = 0;
        const auto* data = reinterpret_cast<const uint8_t*>(out.constData());
        uint8_t lastType = 0;
        while (helperproto::SplitFrame(data + at, size_t(out.size()) - at, helperproto::kMaxReplyPayload, size) ==
               helperproto::FrameStatus::Complete) {
            lastType = data[at + helperproto::kHeaderSize + 1];
            at += helperproto::kHeaderSize + size;
            ++frames;
        }
        EXPECT_EQ(at, size_t(out.size())) << c.name;
        EXPECT_EQ(frames, 1 + c.answers) << c.name;
        if (c.exitCode == 3) {
            EXPECT_EQ(lastType, 0xff) << c.name; // an error message, then the end
        }
    }
}
