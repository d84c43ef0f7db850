// The program's side when the helper misbehaves or pkexec refuses: it stops the helper, says why, never hangs,
// and the snapshot goes on with this user's own rights.
#include "StandInScript.h"
#include "linux/HelperClient.h"
#include "linux/LinuxConnPlatform.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A stand-in helper: a shell script in the test's folder.
QString script(const char* name, const QByteArray& body)
{
    return WriteStandInScript(QStringLiteral(TEST_DIR "/helper-client"), name, body);
}

} // namespace

TEST(HelperClient, AHelperThatFailsIsStoppedWithAReasonAndTheSnapshotGoesOn)
{
    const struct
    {
        const char* name;
        QByteArray body;
        const char* reason;
    } cases[] = {
        {"exits", "exit 0", "the helper stopped"},
        {"garbage", "printf 'xxxxxxxx'; exec sleep 30", "impossible length"},
        {"wrong-version", "printf '\\006\\000\\000\\000\\002\\200\\017\\000\\000\\000'; exec sleep 30",
         "malformed answer"},
        {"silent", "exec sleep 30", "did not answer in time"},
        {"refuses with control characters",
         "printf '\\021\\000\\000\\000\\001\\377no\\033[31m way\\007\\302\\233x'; exec sleep 30",
         "the helper refused to start: no[31m wayx"},
    };
    for (const auto& c : cases) {
        HelperClient helper(script(c.name, c.body).toStdString());
        std::string lostTold;
        helper.setOnLost([&](const std::string& why) { lostTold = why; });
        std::string why;
        ASSERT_TRUE(helper.start(false, why)) << why;
        QElapsedTimer timer;
        timer.start();
        LinuxConnPlatform conns;
        conns.setHelper(&helper);
        std::vector<RawEndpoint> rows;
        EXPECT_EQ(conns.table(EndpointTable::Tcp4, rows), 0) << c.name;
        EXPECT_LT(timer.elapsed(), 15000) << c.name;
        EXPECT_EQ(helper.state(), HelperClient::State::Lost) << c.name;
        EXPECT_NE(helper.lostReason().find(c.reason), std::string::npos) << c.name << ": " << helper.lostReason();
        EXPECT_EQ(lostTold, helper.lostReason()) << c.name;
        EXPECT_NE(helper.kill(12345, 1), 0) << c.name; // refused at once, no new start
    }
}

TEST(HelperClient, PrintableTextKeepsUtf8AndDropsControlsAndBrokenBytes)
{
    const struct
    {
        std::string in, out;
    } cases[] = {
        {"Zugriff verweigert \xc3\xbc\xe2\x82\xac", "Zugriff verweigert \xc3\xbc\xe2\x82\xac"},
        {"a\x1b[2Jb\r\n\tc\x7f", "a[2Jbc"},
        {"C1 \xc2\x9b" "31m and raw \x9b" "1m", "C1 31m and raw 1m"},
        {"overlong \xc0\xaf, surrogate \xed\xa0\x80, cut \xe2\x82", "overlong , surrogate , cut "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrintableText(c.in), c.out) << c.in;
}

TEST(HelperClient, NoHelperArgumentAndTheHelperBesideTheProgram)
{
    const char* with[] = {"linkwatch", "--snapshot", "--no-helper"};
    const char* without[] = {"linkwatch", "--snapshot"};
    EXPECT_TRUE(NoHelperRequested(3, const_cast<char**>(with)));
    EXPECT_FALSE(NoHelperRequested(2, const_cast<char**>(without)));
    // pkexec matches the polkit action by the path as given: the helper's path is always the plain one.
    const QString exits = script("exits", "exit 0");
    qputenv("LINKWATCH_HELPER", QFile::encodeName(QFileInfo(exits).path() + QStringLiteral("/../helper-client/exits")));
    EXPECT_EQ(HelperClient::FindHelper(), QFileInfo(exits).canonicalFilePath().toStdString());
    qputenv("LINKWATCH_HELPER", "/nonexistent/linkwatch-helper");
    HelperClient missing(HelperClient::FindHelper());
    qunsetenv("LINKWATCH_HELPER");
    EXPECT_EQ(missing.path(), "/nonexistent/linkwatch-helper");
    EXPECT_FALSE(missing.mayRun());
    std::string why;
    EXPECT_FALSE(missing.start(false, why));
    EXPECT_FALSE(why.empty());
}

TEST(HelperClient, ThroughPkexecTheHelperStartsWithoutTheEnvironmentAndARefusalSaysWhy)
{
    // pkexec stand-ins: how the real one refuses (its words on the error output, 127, or 126 when the
    // password dialog was closed), and one that checks what it was given before it becomes the helper.
    const QString helperPath =
        script("greeter", "printf '\\006\\000\\000\\000\\001\\200\\017\\000\\000\\000'; exec cat >/dev/null");
    const struct
    {
        const char* name;
        QByteArray body;
        bool ready;
        const char* reason;
    } cases[] = {
        {"no agent",
         "echo 'Error executing command as another user: No authentication agent found.' >&2\n"
         "printf '\\nThis incident has been reported.\\n' >&2; exit 127",
         false, "pkexec said: Error executing command as another user: No authentication agent found."},
        {"dialog dismissed", "echo 'Error executing command as another user: Request dismissed' >&2; exit 126", false,
         "the administrator's password was not given"},
        {"control characters", "printf 'Not \\033[31mauthorized\\a\\n' >&2; exit 127", false,
         "pkexec said: Not [31mauthorized"},
        {"silent", "exit 127", false, "pkexec ended without starting it"},
        {"arguments and environment",
         "[ $# = 2 ] && [ \"$1\" = --disable-internal-agent ] && [ -z \"${SHELL+x}${LANG+x}${HOME+x}\" ] || exit 127\n"
         "exec \"$2\"",
         true, ""},
    };
    // Variables pkexec would refuse to start for.
    const QByteArray shell = qgetenv("SHELL"), lang = qgetenv("LANG");
    qputenv("SHELL", "/nonexistent/shell");
    qputenv("LANG", "../C.UTF-8");
    for (const auto& c : cases) {
        HelperClient helper(helperPath.toStdString(), script(c.name, c.body).toStdString());
        ASSERT_TRUE(helper.mayRunThroughPkexec()) << c.name;
        std::string why;
        ASSERT_TRUE(helper.start(true, why)) << why;
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(helper.waitReady(5000) == HelperClient::State::Ready, c.ready) << c.name;
        EXPECT_LT(timer.elapsed(), 4000) << c.name;
        EXPECT_EQ(helper.lostReason(), c.reason) << c.name;
        if (c.ready) {
            EXPECT_TRUE(helper.servesOwners()) << c.name;
        }
    }
    qputenv("SHELL", shell);
    qputenv("LANG", lang);
}
