// Helpers of the exports and logs: the packed file stamp, proposed file names, the address check of OpenURL and
// the data folder.
#include "CommonFunctions.h"
#include "DataDir.h"
#include "FileDateStamp.h"
#include "OpenURL.h"
#include "fakes/FakeSeam.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace {

QDateTime local(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// Sets or clears an environment variable for the life of the object.
class EnvGuard
{
public:
    EnvGuard(const char* name, const QByteArray& value) : m_name(name), m_had(qEnvironmentVariableIsSet(name))
    {
        m_old = qgetenv(name);
        qputenv(name, value);
    }
    ~EnvGuard()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

TEST(FileDateStamp, PacksLocalTimeAsSignedDosDateTime)
{
    const struct
    {
        QDateTime time;
        qint32 stamp;
    } cases[] = {
        {local(2024, 5, 17, 10, 30, 44), 1488016342},
        {local(2024, 5, 17, 10, 30, 45), 1488016342}, // two-second resolution
        {local(1980, 1, 1, 0, 0, 0), (1 << 21) | (1 << 16)},
        {local(1979, 12, 31, 23, 59, 59), 0},
        {local(2043, 12, 31, 23, 59, 58), 2141175677},
        {local(2044, 1, 1, 0, 0, 0), qint32(0x80210000u)},
        {local(2107, 12, 31, 23, 59, 59), qint32(0xFF9FBF7Du)},
        {local(2108, 1, 1, 0, 0, 0), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileDateStamp(c.time), c.stamp) << c.time.toString(Qt::ISODate).toStdString();
    EXPECT_LT(FileDateStamp(local(2044, 6, 1, 12, 0, 0)), 0);
    EXPECT_EQ(QString::number(FileDateStamp(local(2044, 1, 1, 0, 0, 0))), QStringLiteral("-2145320960"));
    // A UTC time counts in local time.
    const QDateTime l = local(2024, 5, 17, 10, 30, 44);
    EXPECT_EQ(FileDateStamp(l.toUTC()), 1488016342);
}

TEST(OpenURL, PatternDecidesWhatIsHandedToTheDesktop)
{
    const struct
    {
        QString address;
        bool passes;
    } cases[] = {
        {QStringLiteral("C:\\Tools\\HTML\\x.html"), true}, // a word, a dot and a word
        {QStringLiteral("/home/u/HTML/LinkwatchT_1488016342.html"), true},
        {QStringLiteral("https://Example.ORG/path?q=1&x=2"), true},
        {QStringLiteral("FTP://ftp.example.org"), true},
        {QStringLiteral("example.com"), true},
        {QStringLiteral("/home/u/HTML/ .html"), false}, // the only dot follows a blank
        {QStringLiteral("nodots"), false},
        {QStringLiteral("trailing."), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LooksLikeUrl(c.address), c.passes) << c.address.toStdString();
}

TEST(OpenURL, OpensFilesAndUrlsWarnsOnBadOnesIgnoresBlanks)
{
    FakeSeam seam;
    EXPECT_TRUE(OpenURL(seam, QStringLiteral("/tmp/HTML/x.html")));
    EXPECT_TRUE(OpenURL(seam, QStringLiteral("https://example.org/a")));
    EXPECT_TRUE(OpenURL(seam, QStringLiteral("www.example.org")));
    ASSERT_EQ(seam.openedUrls.size(), 3);
    EXPECT_EQ(seam.openedUrls[0], QUrl::fromLocalFile(QStringLiteral("/tmp/HTML/x.html")));
    EXPECT_EQ(seam.openedUrls[1], QUrl(QStringLiteral("https://example.org/a")));
    EXPECT_EQ(seam.openedUrls[2].host(), QStringLiteral("www.example.org"));
    EXPECT_TRUE(seam.messages.isEmpty());

    EXPECT_FALSE(OpenURL(seam, QStringLiteral(" \t\n ")));
    EXPECT_TRUE(seam.messages.isEmpty());

    EXPECT_FALSE(OpenURL(seam, QStringLiteral("/tmp/HTML/ .html")));
    ASSERT_EQ(seam.messages.size(), 1);
    EXPECT_EQ(seam.messages[0].first, MsgKind::Warning);
    EXPECT_EQ(seam.messages[0].second, QStringLiteral("Invalid url!\n\r/tmp/HTML/ .html"));
    EXPECT_EQ(seam.openedUrls.size(), 3);

    seam.openUrlResult = false; // the desktop found no program
    EXPECT_FALSE(OpenURL(seam, QStringLiteral("/tmp/HTML/x.html")));
}

TEST(DataDir, HomeVariableWinsAndSubFoldersAreCreated)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString home = dir.filePath(QStringLiteral("lw/home"));
    EnvGuard guard("LINKWATCH_HOME", QFile::encodeName(home));
    EXPECT_EQ(LinkwatchDataDir(), home);
    QString error;
    const QString json = LinkwatchSubDir(QStringLiteral("JSON"), &error);
    EXPECT_EQ(json, home + QStringLiteral("/JSON"));
    EXPECT_TRUE(QFileInfo(json).isDir());
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(LinkwatchSubDir(QStringLiteral("JSON")), json); // an existing folder is fine
}

TEST(DataDir, WithoutHomeVariableTheProgramFolderOrTheUserDataFolder)
{
    EnvGuard guard("LINKWATCH_HOME", QByteArray());
    qunsetenv("LINKWATCH_HOME");
    const QString dir = LinkwatchDataDir();
    // The test program's folder is writable, so it is the data folder; otherwise the XDG one.
    if (QFileInfo(QCoreApplication::applicationDirPath()).isWritable())
        EXPECT_EQ(dir, QCoreApplication::applicationDirPath());
    else
        EXPECT_TRUE(dir.endsWith(QStringLiteral("/linkwatch")));
}

TEST(DataDir, FolderThatCannotBeMadeIsReportedWithItsReason)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("plain-file"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EnvGuard guard("LINKWATCH_HOME", QFile::encodeName(file + QStringLiteral("/home")));
    QString error;
    EXPECT_TRUE(LinkwatchSubDir(QStringLiteral("HTML"), &error).isEmpty());
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot create folder \"") + file + QStringLiteral("/home/HTML\". ")))
        << error.toStdString();
    EXPECT_TRUE(error.endsWith(QStringLiteral("Not a directory"))) << error.toStdString();
}

TEST(DataDir, UserDataFolderWithoutHomeOrWithARelativeXdgFolder)
{
    passwd* me = ::getpwuid(::geteuid());
    ASSERT_NE(me, nullptr);
    const QString passwdHome = QDir::cleanPath(QFile::decodeName(me->pw_dir));
    const struct
    {
        const char* xdg;  ///< nullptr: unset
        const char* home; ///< nullptr: unset
        QString expected;
    } cases[] = {
        {"/srv/data", "/home/x", "/srv/data"},
        {"relative/data", "/home/x", "/home/x/.local/share"}, // a relative XDG folder is ignored
        {nullptr, "/home/x", "/home/x/.local/share"},
        {nullptr, nullptr, passwdHome + "/.local/share"}, // not "//.local/share"
        {"", "", passwdHome + "/.local/share"},
    };
    for (const auto& c : cases) {
        EnvGuard xdg("XDG_DATA_HOME", c.xdg ? QByteArray(c.xdg) : QByteArray());
        EnvGuard home("HOME", c.home ? QByteArray(c.home) : QByteArray());
        if (!c.xdg)
            qunsetenv("XDG_DATA_HOME");
        if (!c.home)
            qunsetenv("HOME");
        EXPECT_EQ(UserDataHome(), QDir::cleanPath(c.expected))
            << (c.xdg ? c.xdg : "-") << " " << (c.home ? c.home : "-");
    }
}

TEST(ProposedFileName, StaysInItsFolderAndWithin255Bytes)
{
    const QString ending = QStringLiteral("_-2145320960.log");
    const std::u32string faces(100, U'\U0001F600');
    const QString emoji = QString::fromUcs4(faces.data(), qsizetype(faces.size()));
    struct Case
    {
        const char* name;
        QString text;
        QString expected; // empty: only the length rules are checked
    };
    const QList<Case> cases = {
        {"URL", QStringLiteral("https://example.com/"), QStringLiteral("https:__example.com_")},
        {"climbing", QStringLiteral("../../x"), QStringLiteral(".._.._x")},
        {"controls", QStringLiteral("a\r\nb\x1b\x7f"), QStringLiteral("a__b__")},
        // C1 from U+0080 to U+009F, the first character after it kept.
        {"C1 controls", QStringLiteral("\u0080a\u0085b\u009bc\u009f\u00a0"), QStringLiteral("_a_b_c_\u00a0")},
        {"blanks and letters kept", QStringLiteral(" w\u00f6rd "), QStringLiteral(" w\u00f6rd ")},
        {"300 ASCII characters", QString(300, QLatin1Char('a')), QString(255 - ending.size(), QLatin1Char('a'))},
        {"two-byte characters", QString(200, QChar(0x00fc)), QString((255 - ending.size()) / 2, QChar(0x00fc))},
        {"characters outside the BMP", emoji, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = ProposedFileName(c.text, ending);
        EXPECT_TRUE(name.endsWith(ending));
        EXPECT_LE(name.toUtf8().size(), 255);
        EXPECT_FALSE(name.contains(QLatin1Char('/')));
        EXPECT_EQ(QString::fromUtf8(name.toUtf8()), name) << "no character cut in half";
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(name, c.expected + ending);
        }
    }
    // A pair of surrogates is one character: never split, and the room left is used to the last whole one.
    EXPECT_EQ(ProposedFileName(emoji, ending).toUtf8().size(), (255 - ending.size()) / 4 * 4 + ending.size());
}
