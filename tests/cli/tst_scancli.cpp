// `linkwatch --scan` as scripts run it: the log lines of the window without colour, and its messages.
#include "LoopbackSockets.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <linux/close_range.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

struct CliResult
{
    int code;
    QString out, err;
};

// `fileLimit` above 0: the command runs with at most that many file descriptors.
CliResult run(const QStringList& args, int fileLimit = 0)
{
    QProcess p;
    if (fileLimit > 0)
        p.setChildProcessModifier([fileLimit] {
            // Only the standard three descriptors reach the command, whatever runs the test keeps open.
            ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
            const rlimit limit{rlim_t(fileLimit), rlim_t(fileLimit)};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY"); // the command line must not need one
    env.remove("WAYLAND_DISPLAY");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(LINKWATCH_EXE), args);
    if (!p.waitForFinished(60000))
        return {-1, {}, "timed out"};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

TEST(ScanCli, PrintsTheLogLines)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_TRUE(BindLoopback(listener, AF_INET));
    ASSERT_EQ(::listen(listener, 8), 0);
    const uint16_t open = BoundPort(listener);
    const int spare = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    BindLoopback(spare, AF_INET);
    const uint16_t closed = BoundPort(spare);
    ::close(spare);

    const QString list = QStringLiteral("%1,%2").arg(open).arg(closed);
    CliResult r = run({"--scan", "127.0.0.1", "-p", list, "--timeout", "2000"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    static const QRegularExpression time(QStringLiteral("Scan time: \\d\\d:\\d\\d:\\d\\d\n$"));
    EXPECT_TRUE(time.match(r.out).hasMatch()) << r.out.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("Scan port list: %1\n\nScan 127.0.0.1\nPort %2 is openned.\nPort %3 ")
                                     .arg(list)
                                     .arg(open)
                                     .arg(closed)))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral(" is closed.\n\nScan completed\n")));

    r = run({"--scan", "127.0.0.1", "-p", QStringLiteral("%1-%2").arg(open).arg(open), "--open-only"});
    EXPECT_TRUE(r.out.startsWith(
        QStringLiteral("Scan from port: %1 to port: %1\n\nScan 127.0.0.1\nPort %1 is openned.\n\nScan completed\n")
            .arg(open)))
        << r.out.toStdString();
    ::close(listener);
}

TEST(ScanCli, RefusesBadCriteria)
{
    const struct
    {
        QStringList args;
        const char* message;
    } cases[] = {
        {{"--scan", "-host"}, "--scan needs a value before any option"},
        {{"--scan", "127.0.0.1-256"}, "Invalid address range!"},
        {{"--scan", "127.0.0.1", "-p", "22,,80"}, "Wrong port list, port list is from 1 to 65536"},
        {{"--scan", "127.0.0.1", "-p", "0-5"}, "Port range is from 1 to 65536!"},
        {{"--scan", "127.0.0.1", "--timeout", "0"}, "Port scanning timeout is from 1 to 120000!"},
        {{"--scan", "127.0.0.1", "-p", "22", "--known"}, "exclude each other"},
        {{"--scan"}, "Missing value"},
    };
    for (const auto& c : cases) {
        const CliResult r = run(c.args);
        EXPECT_EQ(r.code, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.message))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
}

TEST(ScanCli, FewDescriptorsNeverMakeOpenPortsClosed)
{
    std::vector<int> listeners;
    QStringList ports;
    for (int i = 0; i < 10; ++i) {
        listeners.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_TRUE(BindLoopback(listeners.back(), AF_INET));
        ASSERT_EQ(::listen(listeners.back(), 16), 0);
        ports << QString::number(BoundPort(listeners.back()));
    }
    // With no descriptor left the command fails (at 4 already while loading the command module, which
    // the engine's own check would otherwise report); with one or a few it finds every listener.
    const struct
    {
        int limit;
        int code;
    } cases[] = {{4, 1}, {5, 0}, {6, 0}, {16, 0}};
    for (const auto& c : cases) {
        const CliResult r =
            run({"--scan", "127.0.0.1", "-p", ports.join(QLatin1Char(',')), "--timeout", "5000"}, c.limit);
        EXPECT_EQ(r.code, c.code) << c.limit << ": " << r.err.toStdString();
        EXPECT_FALSE(r.out.contains(QStringLiteral(" is closed."))) << r.out.toStdString();
        if (c.code == 0) {
            EXPECT_EQ(r.out.count(QStringLiteral(" is openned.")), ports.size()) << r.out.toStdString();
        } else {
            EXPECT_TRUE(r.err.startsWith(QStringLiteral("linkwatch: ")) &&
                        r.err.contains(QStringLiteral("Too many open files")))
                << r.err.toStdString();
            EXPECT_FALSE(r.out.contains(QStringLiteral("Scan completed")));
        }
    }
    for (int fd : listeners)
        ::close(fd);
}
