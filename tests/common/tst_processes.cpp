// Process layer: the /proc list, kill and tree kill against real child processes, the descendant walk.
#include "ProcessPlatform.h"
#include "fakes/FakeProcessPlatform.h"
#include "linux/LinuxProcessPlatform.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

[[noreturn]] void idleChild()
{
    // A forgotten child ends by itself.
    alarm(60);
    for (;;)
        pause();
}

struct PidNote
{
    char who;
    pid_t pid;
};

/// A process tree of three levels: a -> b -> c, a -> d. Orphans come back to this process.
struct ChildTree
{
    pid_t a = -1, b = -1, c = -1, d = -1;

    bool spawn()
    {
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        a = fork();
        if (a == 0) {
            const pid_t pb = fork();
            if (pb == 0) {
                const pid_t pc = fork();
                if (pc == 0)
                    idleChild();
                const PidNote note{'c', pc};
                (void)!write(fds[1], &note, sizeof note);
                idleChild();
            }
            const pid_t pd = fork();
            if (pd == 0)
                idleChild();
            const PidNote notes[2] = {{'b', pb}, {'d', pd}};
            (void)!write(fds[1], notes, sizeof notes);
            idleChild();
        }
        close(fds[1]);
        for (int got = 0; got < 3;) {
            pollfd p{fds[0], POLLIN, 0};
            PidNote note{};
            if (poll(&p, 1, 5000) != 1 || read(fds[0], &note, sizeof note) != sizeof note)
                break;
            (note.who == 'b' ? b : note.who == 'c' ? c : d) = note.pid;
            ++got;
        }
        close(fds[0]);
        return a > 0 && b > 0 && c > 0 && d > 0;
    }

    ~ChildTree()
    {
        for (pid_t p : {c, d, b, a})
            if (p > 0)
                ::kill(p, SIGKILL);
        for (pid_t p : {a, b, c, d})
            if (p > 0)
                waitpid(p, nullptr, 0);
    }
};

// Ended means gone or a zombie; waits a bounded time for the signal to land.
bool ended(pid_t pid)
{
    QElapsedTimer timer;
    timer.start();
    do {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        if (close < 0 || text.mid(close + 2, 1) == "Z")
            return true;
        QThread::msleep(10);
    } while (timer.elapsed() < 5000);
    return false;
}

bool running(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}

// The real process layer of this machine, as the program hands it in.
LinuxProcessPlatform real;

} // namespace

TEST(Processes, ListAndImagePathOfThisProcess)
{
    const TProcList list = ProcessList(real);
    const uint32_t self = uint32_t(getpid());
    const auto it = std::find_if(list.cbegin(), list.cend(), [&](const TProcInfo& p) { return p.PID == self; });
    ASSERT_NE(it, list.cend());
    EXPECT_EQ(it->ParentPID, uint32_t(getppid()));
    EXPECT_EQ(it->ExeName, QStringLiteral("tst_processes"));
    EXPECT_EQ(ProcessImagePath(real, self), QCoreApplication::applicationFilePath());
    EXPECT_TRUE(ProcessImagePath(real, 0).isEmpty());
    EXPECT_TRUE(ProcessImagePath(real, 0x7ffffff0u).isEmpty());
    // The user a process runs as, by name; none for an id that names no process.
    const passwd* me = getpwuid(geteuid());
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(real.userName(self), QString::fromLocal8Bit(me->pw_name));
    EXPECT_TRUE(real.userName(0x7ffffff0u).isEmpty());
    EXPECT_TRUE(real.userName(0).isEmpty());
}

TEST(Processes, ParseProcStat)
{
    TProcInfo info;
    ASSERT_TRUE(ParseProcStat("123 (my (odd) name) S 45 1 1 0 -1", info));
    EXPECT_EQ(info.PID, 123u);
    EXPECT_EQ(info.ParentPID, 45u);
    EXPECT_EQ(info.ExeName, QStringLiteral("my (odd) name"));
    for (const char* bad : {"", "123 name S 45", "x (n) S 45", "123 (n) S", "123 (n) S x"})
        EXPECT_FALSE(ParseProcStat(bad, info)) << bad;
}

TEST(Processes, KillProcessEndsARealChild)
{
    ChildTree tree;
    ASSERT_TRUE(tree.spawn());
    EXPECT_TRUE(KillProcess(real, uint32_t(tree.d)));
    EXPECT_TRUE(ended(tree.d));
    EXPECT_TRUE(running(tree.a));
}

TEST(Processes, TreeKillEndsEveryLevelAndTheRoot)
{
    ChildTree tree;
    ASSERT_TRUE(tree.spawn());
    EXPECT_TRUE(KillProcessTree(real, uint32_t(tree.a)));
    for (pid_t p : {tree.a, tree.b, tree.c, tree.d})
        EXPECT_TRUE(ended(p)) << p;
}

TEST(Processes, TreeKillTriesEveryoneAfterAFailure)
{
    ChildTree tree;
    ASSERT_TRUE(tree.spawn());
    FakeProcessPlatform fake;
    fake.delegate = &real;
    fake.failKill = {uint32_t(tree.b)};

    EXPECT_FALSE(KillProcessTree(fake, uint32_t(tree.a)));
    // The grandchild under the refused middle process and the root were still tried, the root last.
    EXPECT_TRUE(fake.killAttempts.contains(uint32_t(tree.c)));
    EXPECT_TRUE(fake.killAttempts.contains(uint32_t(tree.d)));
    ASSERT_FALSE(fake.killAttempts.isEmpty());
    EXPECT_EQ(fake.killAttempts.last(), uint32_t(tree.a));
    EXPECT_EQ(fake.killAttempts.size(), 4);
    for (pid_t p : {tree.a, tree.c, tree.d})
        EXPECT_TRUE(ended(p)) << p;
    EXPECT_TRUE(running(tree.b));
}

TEST(Processes, IdsThatNameNoSingleProcessAreRefused)
{
    FakeProcessPlatform fake;
    fake.list = {{0, 0, "idle"}, {1, 0, "init"}, {2, 0, "kthreadd"}};
    // kill(0) would hit our own process group, kill(-1) every process; the tree of 0 is the whole machine.
    EXPECT_FALSE(KillProcess(fake, 0));
    EXPECT_FALSE(KillProcess(fake, 0xffffffffu));
    EXPECT_FALSE(KillProcessTree(fake, 0));
    EXPECT_TRUE(fake.killAttempts.isEmpty());
}

TEST(Processes, CollectChildProcessesOrderAndLoops)
{
    struct Case
    {
        const char* name;
        TProcList list;
        uint32_t root;
        QList<uint32_t> expected;
    };
    const QList<Case> cases = {
        {"depth first, children in list order",
         {{10, 1, "a"}, {11, 10, "b"}, {12, 10, "c"}, {13, 11, "d"}, {14, 12, "e"}, {15, 1, "other"}},
         10,
         {11, 13, 12, 14}},
        {"own parent", {{0, 0, "idle"}, {4, 0, "System"}, {8, 4, "smss"}}, 0, {4, 8}},
        {"cycle through reused ids", {{20, 21, "x"}, {21, 20, "y"}, {22, 21, "z"}}, 20, {21, 22}},
        {"cycle below the root", {{30, 1, "r"}, {31, 30, "p"}, {32, 31, "q"}, {31, 32, "reused"}}, 30, {31, 32}},
        {"no children", {{40, 1, "alone"}}, 40, {}},
    };
    for (const Case& c : cases) {
        QList<uint32_t> out;
        CollectChildProcesses(c.list, c.root, out);
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST(Processes, TreeKillEndsThisProcessOnlyAfterTheRest)
{
    // When the tree holds this program, ending it halfway would leave the root untouched.
    const uint32_t self = uint32_t(getpid());
    FakeProcessPlatform fake;
    fake.list = {{500, 1, "shell"}, {self, 500, "linkwatch"}, {501, 500, "editor"}};
    EXPECT_TRUE(KillProcessTree(fake, 500));
    EXPECT_EQ(fake.killAttempts, (QList<uint32_t>{501, 500, self}));
}

TEST(Processes, KillOnlyReachesTheProcessThatStartedThen)
{
    EXPECT_EQ(ParseProcStartTime("7 (a b) S 1 7 7 0 -1 4194560 95 0 0 0 0 0 0 0 20 0 1 0 12345 4 0"), 12345);
    EXPECT_EQ(ParseProcStartTime("7 (a) S 1 7"), -1);

    ChildTree tree;
    ASSERT_TRUE(tree.spawn());
    LinuxProcessPlatform platform;
    const qint64 start = platform.startTime(uint32_t(tree.d));
    ASSERT_GE(start, 0);
    EXPECT_LE(start, platform.startClockNow());
    EXPECT_GE(start, platform.startTime(uint32_t(getpid()))); // a child is younger than its parent
    // Another start time stands for a later process under the same id: left alone.
    EXPECT_FALSE(platform.terminateIfStartedAt(uint32_t(tree.d), start + 1));
    EXPECT_TRUE(running(tree.d));
    EXPECT_TRUE(platform.terminateIfStartedAt(uint32_t(tree.d), start));
    EXPECT_TRUE(ended(tree.d));
}

TEST(Processes, TreeKillLeavesAMemberWhoseIdWasTakenMeanwhile)
{
    FakeProcessPlatform fake;
    fake.list = {{600, 1, "shell"}, {601, 600, "worker"}, {602, 600, "editor"}};
    fake.startsWhenSignalled = {{601, 900}}; // ended and its id reused after the list was taken
    QString why;
    EXPECT_FALSE(KillProcessTree(fake, 600, 100, &why));
    EXPECT_EQ(why, QStringLiteral("process 601 is no longer worker; refresh the list"));
    EXPECT_EQ(fake.killed, (QList<uint32_t>{602, 600})); // the others still ended, the root last
    EXPECT_FALSE(KillProcessTree(fake, 602, 50)); // the root itself started at another time
    EXPECT_EQ(fake.killed.size(), 2);
}
