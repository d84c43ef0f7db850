// The program's side when the helper misbehaves: it stops the helper, says why, never hangs, and the
// snapshot goes on with this user's own rights.
#include "linux/HelperClient.h"
#include "linux/LinuxConnPlatform.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A stand-in helper: a shell script in the test's folder.
QString script(const char* name, const QByteArray& body)
{
    const QString dir = QStringLiteral(TEST_DIR "/helper-client");
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + QLatin1String(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write("#!/bin/sh\n" + body + "\n");
    f.close();
    ::chmod(QFile::encodeName(path).constData(), 0755);
    return path;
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

TEST(HelperClient, NoHelperArgumentAndTheHelperBesideTheProgram)
{
    const char* with[] = {"linkwatch", "--snapshot", "--no-helper"};
    const char* without[] = {"linkwatch", "--snapshot"};
    EXPECT_TRUE(NoHelperRequested(3, const_cast<char**>(with)));
    EXPECT_FALSE(NoHelperRequested(2, const_cast<char**>(without)));
    qputenv("LINKWATCH_HELPER", "/nonexistent/linkwatch-helper");
    HelperClient missing(HelperClient::FindHelper());
    qunsetenv("LINKWATCH_HELPER");
    EXPECT_EQ(missing.path(), "/nonexistent/linkwatch-helper");
    EXPECT_FALSE(missing.mayRun());
    std::string why;
    EXPECT_FALSE(missing.start(false, why));
    EXPECT_FALSE(why.empty());
}
