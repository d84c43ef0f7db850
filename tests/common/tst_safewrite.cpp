// Output files: what a replaced file keeps, and targets that must never be replaced by a rename.
#include "SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray native(const QTemporaryDir& dir, const QByteArray& name)
{
    return QFile::encodeName(dir.path()) + '/' + name;
}

// By the bytes of the name: a name that is not UTF-8 does not survive a text round trip.
QByteArray readAll(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<unreadable>";
    QByteArray data;
    char buf[256];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        data.append(buf, n);
    ::close(fd);
    return data;
}

struct stat lstatOf(const QByteArray& path)
{
    struct stat st = {};
    ::lstat(path.constData(), &st);
    return st;
}

QStringList entries(const QTemporaryDir& dir)
{
    return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A writer that fills the temporary file by name, like the workbook library.
bool writeByName(const QString& temp, const QByteArray& data)
{
    QFile f(temp);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

} // namespace

TEST(SafeWrite, PipeIsFedAndStaysAPipe)
{
    QTemporaryDir dir;
    const QByteArray fifo = native(dir, "pipe");
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    for (bool byName : {false, true}) {
        // The reader is there first (the contents fit the pipe's buffer), so the writer's open does not wait.
        const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        QString error;
        const bool ok = byName ? SafeWriteNativeFileWith(
                                     fifo, [](const QString& t, QString*) { return writeByName(t, "by name"); }, &error)
                               : SafeWriteNativeFile(fifo, "bytes", &error);
        QByteArray got(64, 0);
        got.resize(std::max<ssize_t>(0, ::read(reader, got.data(), size_t(got.size()))));
        ::close(reader);
        EXPECT_TRUE(ok) << error.toStdString();
        EXPECT_EQ(got, byName ? QByteArray("by name") : QByteArray("bytes"));
        EXPECT_TRUE(S_ISFIFO(lstatOf(fifo).st_mode));
    }
    EXPECT_EQ(entries(dir), QStringList{"pipe"}) << "no temporary file left";

    // A device is written in place too; renaming over it would turn /dev/null into a file.
    EXPECT_TRUE(SafeWriteFile(QStringLiteral("/dev/null"), "gone"));
    EXPECT_TRUE(S_ISCHR(lstatOf("/dev/null").st_mode));
}

TEST(SafeWrite, SymlinkIsWrittenThroughAndStaysALink)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    const QByteArray target = native(dir, "sub/real.tsv");
    const QByteArray link = native(dir, "link.tsv");
    ASSERT_TRUE(SafeWriteNativeFile(target, "old"));
    ASSERT_EQ(::symlink("sub/real.tsv", link.constData()), 0);
    ASSERT_TRUE(SafeWriteNativeFile(link, "new"));
    EXPECT_TRUE(S_ISLNK(lstatOf(link).st_mode));
    EXPECT_EQ(readAll(target), "new");
    EXPECT_EQ(QDir(dir.path() + "/sub").entryList(QDir::Files | QDir::Hidden), QStringList{"real.tsv"});
}

TEST(SafeWrite, RightsAreTheFinalOnesBeforeTheFirstByte)
{
    QTemporaryDir dir;
    const QByteArray path = native(dir, "secret.json");
    ASSERT_TRUE(SafeWriteNativeFile(path, "old"));
    ASSERT_EQ(::chmod(path.constData(), 0600), 0);
    const mode_t oldMask = ::umask(022);
    mode_t whileWriting = 0;
    EXPECT_TRUE(SafeWriteNativeFileWith(path, [&](const QString& temp, QString*) {
        whileWriting = lstatOf(QFile::encodeName(temp)).st_mode & 0777;
        return writeByName(temp, "new");
    }));
    EXPECT_EQ(whileWriting, 0600u) << "others could read the new contents before the rights were set";
    EXPECT_EQ(lstatOf(path).st_mode & 0777, 0600u);

    // A read-only file stays read-only, and a new file gets 0666 less the umask.
    ASSERT_EQ(::chmod(path.constData(), 0444), 0);
    EXPECT_TRUE(SafeWriteNativeFileWith(path, [](const QString& t, QString*) { return writeByName(t, "ro"); }));
    EXPECT_EQ(lstatOf(path).st_mode & 0777, 0444u);
    const QByteArray fresh = native(dir, "fresh.json");
    EXPECT_TRUE(SafeWriteNativeFile(fresh, "x"));
    EXPECT_EQ(lstatOf(fresh).st_mode & 0777, 0644u);
    ::umask(oldMask);
}

TEST(SafeWrite, ReplacedFileKeepsItsOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    QTemporaryDir dir;
    const QByteArray path = native(dir, "users.html");
    ASSERT_TRUE(SafeWriteNativeFile(path, "old"));
    ASSERT_EQ(::chown(path.constData(), 4321, 4322), 0);
    ASSERT_TRUE(SafeWriteNativeFile(path, "new"));
    EXPECT_EQ(lstatOf(path).st_uid, 4321u);
    EXPECT_EQ(lstatOf(path).st_gid, 4322u);
    EXPECT_EQ(readAll(path), "new");
}

// An ordinary user in a folder everyone may write: a file it cannot write, or whose owner or group it cannot keep,
// is refused and left as it was; its own files and new ones are written.
TEST(SafeWrite, FileOfAnotherUserIsRefusedNotReplaced)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of other users and a switch to an ordinary user need root";
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "no user \"nobody\" to write as";
    const uid_t user = nobody->pw_uid;
    const gid_t group = nobody->pw_gid;
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0); // world-writable, no sticky bit
    struct Case
    {
        const char* name;
        uid_t owner;
        gid_t group;
        mode_t mode;
        bool written;
    };
    const Case cases[] = {
        {"other user's, not writable", 4321, 4322, 0644, false},
        {"other user's, writable by all", 4321, 4322, 0666, false}, // the owner would change
        {"own, group of another", user, 4322, 0664, false},       // the group would change
        {"own, read-only", user, group, 0444, false},
        {"own", user, group, 0640, true},
        {"new", 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        const QByteArray path = native(dir, c.name);
        if (c.mode) {
            ASSERT_TRUE(SafeWriteNativeFile(path, "old"));
            ASSERT_EQ(::chown(path.constData(), c.owner, c.group), 0);
            ASSERT_EQ(::chmod(path.constData(), c.mode), 0);
        }
    }

    // The writes as the ordinary user, in a child that reports each outcome on one line.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(group, group, group) != 0 ||
            ::setresuid(user, user, user) != 0)
            ::_exit(3);
        QByteArray lines;
        for (const Case& c : cases) {
            QString error;
            lines += SafeWriteNativeFile(native(dir, c.name), "new", &error) ? QByteArray("written")
                                                                             : error.toUtf8();
            lines += '\n';
        }
        const bool sent = ::write(report[1], lines.constData(), size_t(lines.size())) == lines.size();
        ::_exit(sent ? 0 : 4);
    }
    ::close(report[1]);
    QByteArray got;
    char buf[512];
    for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;)
        got.append(buf, n);
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const QList<QByteArray> outcomes = got.split('\n');
    ASSERT_EQ(outcomes.size(), qsizetype(std::size(cases)) + 1) << got.constData();

    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const QByteArray path = native(dir, c.name);
        if (c.written) {
            EXPECT_EQ(outcomes[qsizetype(i)], "written");
            EXPECT_EQ(readAll(path), "new");
            EXPECT_EQ(lstatOf(path).st_uid, user);
            continue;
        }
        EXPECT_EQ(outcomes[qsizetype(i)], "Cannot create file \"" + native(dir, c.name) + "\". Permission denied");
        EXPECT_EQ(readAll(path), "old");
        EXPECT_EQ(lstatOf(path).st_uid, c.owner);
        EXPECT_EQ(lstatOf(path).st_gid, c.group);
        EXPECT_EQ(lstatOf(path).st_mode & 07777, c.mode);
    }
    EXPECT_EQ(entries(dir).size(), qsizetype(std::size(cases))) << "no temporary file left";
}

TEST(SafeWrite, LongAndNonUtf8NamesAreWrittenAsGiven)
{
    QTemporaryDir dir;
    const QByteArray names[] = {
        QByteArray(255, 'a'),                                       // the longest name the system allows
        QByteArray(120, 'x') + QByteArray("\xc3\xa9").repeated(67), // cut must not split a character
        QByteArray("\xffname.tsv"),                                 // not UTF-8
    };
    for (const QByteArray& name : names) {
        const QByteArray path = native(dir, name);
        QString error;
        EXPECT_TRUE(SafeWriteNativeFile(path, "one", &error)) << error.toStdString();
        EXPECT_TRUE(SafeWriteNativeFileWith(
            path, [](const QString& t, QString*) { return writeByName(t, "two"); }, &error))
            << error.toStdString();
        EXPECT_EQ(readAll(path), "two") << name.size();
        EXPECT_EQ(::unlink(path.constData()), 0) << "the file has exactly the bytes given";
    }
    EXPECT_TRUE(entries(dir).isEmpty()) << entries(dir).join(' ').toStdString();
}
