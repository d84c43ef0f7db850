// The common units without Qt: error texts, the date and time texts of the tables, and the paths of the safe
// write that only its own interface reaches.
#include "CommonFunctions.h"
#include "CoreDates.h"
#include "CoreErrors.h"
#include "SafeWriteCore.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// By the bytes of the name: a name that is not UTF-8 does not survive a text round trip.
std::string readAll(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<unreadable>";
    std::string data;
    char buf[256];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        data.append(buf, size_t(n));
    ::close(fd);
    return data;
}

std::vector<std::string> entries(const QTemporaryDir& dir)
{
    std::vector<std::string> names;
    DIR* d = ::opendir(QFile::encodeName(dir.path()).constData());
    while (const dirent* e = d ? ::readdir(d) : nullptr)
        if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..")
            names.push_back(e->d_name);
    if (d)
        ::closedir(d);
    return names;
}

bool writeText(const std::string& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// Sets LC_ALL for the time format while it lives; the test's own locale and format afterwards.
class LocaleScope
{
public:
    explicit LocaleScope(const char* name)
    {
        const char* old = std::getenv("LC_ALL");
        m_old = old ? old : "";
        ::setenv("LC_ALL", name, 1);
        InitTimeFormat();
    }
    ~LocaleScope()
    {
        ::setenv("LC_ALL", m_old.c_str(), 1);
        InitTimeFormat();
    }

private:
    std::string m_old;
};

bool localeInstalled(const char* name)
{
    const locale_t probe = newlocale(LC_ALL_MASK, name, locale_t(nullptr));
    if (probe)
        freelocale(probe);
    return probe != locale_t(nullptr);
}

} // namespace

TEST(CoreErrors, TextsOfOurCodesAndOfTheSystemsTrimmed)
{
    const struct
    {
        int code;
        const char* text;
    } cases[] = {
        {ErrNotSupported, "The request is not supported"},
        {ErrBufferTooSmall, "The data area passed to a system call is too small"},
        {ENOENT, "No such file or directory"},
        {EACCES, "Permission denied"},
        {9999, "Unknown error 9999"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorCodeText(c.code), c.text);
        EXPECT_EQ(SysErrorText(c.code), QString::fromUtf8(c.text));
    }
    const struct
    {
        std::string_view text, trimmed;
    } tails[] = {
        {"Done.", "Done"},
        {"Done. \t\r\n...", "Done"},
        {"v1.2 \xC2\xA0\xC2\x85\xE3\x80\x80", "v1.2"}, // no-break space, NEL, ideographic space
        {"caf\xC3\xA9.", "caf\xC3\xA9"},
        {"cut \xC3", "cut \xC3"}, // a byte that is no character stays
        {"\xE2\x80\xA6", "\xE2\x80\xA6"},
        {" .\n", ""},
        {"", ""},
    };
    for (const auto& t : tails) {
        EXPECT_EQ(TrimmedMessageTail(t.text), t.trimmed) << t.text;
        EXPECT_EQ(TrimMessageTail(QString::fromUtf8(t.text.data(), qsizetype(t.text.size()))),
                  QString::fromUtf8(t.trimmed.data(), qsizetype(t.trimmed.size())))
            << "the window's rule: " << t.text;
    }
}

TEST(CoreDates, DayNumbersAndTheirTexts)
{
    InitTimeFormat(); // the test runs in C.UTF-8: 24 hours
    const QDate dayZero(1899, 12, 30);
    const struct
    {
        QDate date;
        QTime time;
        const char* text;
    } cases[] = {
        {{2025, 12, 8}, {21, 14, 3}, "08.12.2025 21:14:03"},
        {{2025, 12, 8}, {0, 0}, "08.12.2025"},                     // midnight: the date alone
        {{2025, 12, 8}, {0, 0, 0, 500}, "08.12.2025 00:00:00"},    // half a second past is no midnight
        {{2024, 2, 29}, {23, 59, 59, 999}, "29.02.2024 23:59:59"}, // the last millisecond stays on its day
        {{1899, 12, 30}, {12, 0}, "30.12.1899 12:00:00"},
        {{1600, 3, 1}, {6, 0, 1}, "01.03.1600 06:00:01"}, // before day zero: negative numbers
        {{9999, 12, 31}, {1, 2, 3}, "31.12.9999 01:02:03"},
    };
    for (const auto& c : cases) {
        // The number as the window always made it: whole days since day zero, the time as fraction.
        const double days = double(dayZero.daysTo(c.date)) + c.time.msecsSinceStartOfDay() / 86400000.0;
        const LocalDateTime t = DaysToLocal(days);
        EXPECT_EQ(QDate(t.year, t.month, t.day), c.date) << c.text;
        EXPECT_EQ(QTime(t.hour, t.minute, t.second, t.msec), c.time) << c.text;
        EXPECT_EQ(LocalToDays(t), days) << c.text;
        EXPECT_EQ(DaysText(days), c.text);
        EXPECT_EQ(DateTimeToText(QDateTime(c.date, c.time)).toStdString(), c.text) << "the window's text";
        EXPECT_EQ(DaysToDateTime(days), QDateTime(c.date, c.time));
    }
    // A number rounded up to the next midnight is the last millisecond of its day; a number that is no date is
    // day zero.
    EXPECT_EQ(DaysText(45999.9999999999), "08.12.2025 23:59:59");
    for (double odd : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300, -1e9})
        EXPECT_EQ(DaysText(odd), "30.12.1899") << odd;
    const double now = DateTimeToDays(QDateTime::currentDateTime());
    EXPECT_NEAR(DaysNow(), now, 2.0 / 86400);
}

TEST(CoreDates, TimeFormatComesFromTheUsersLocaleWithoutZones)
{
    const struct
    {
        const char* locale;
        const char* pattern;
        const char* evening;
        const char* morning;
    } cases[] = {
        {"C", "%H:%M:%S", "21:14:03", "09:05:00"},
        {"C.UTF-8", "%H:%M:%S", "21:14:03", "09:05:00"},
        {"en_US.UTF-8", "%I:%M:%S %p", "09:14:03 PM", "09:05:00 AM"},
        {"de_DE.UTF-8", "%T", "21:14:03", "09:05:00"},
        {"no_SUCH.locale", "%H:%M:%S", "21:14:03", "09:05:00"},
    };
    for (const auto& c : cases) {
        if (std::string_view(c.locale) != "no_SUCH.locale" && !localeInstalled(c.locale)) {
            std::printf("skipped: the locale %s is not installed\n", c.locale);
            continue;
        }
        const LocaleScope scope(c.locale);
        EXPECT_EQ(LongTimePattern(), c.pattern) << c.locale;
        EXPECT_EQ(TimeOfDayText(21, 14, 3), c.evening) << c.locale;
        EXPECT_EQ(TimeOfDayText(9, 5, 0), c.morning) << c.locale;
        EXPECT_EQ(TimeText(QTime(21, 14, 3)).toStdString(), c.evening) << c.locale;
    }

    const struct
    {
        std::string_view pattern, without;
    } zones[] = {
        {"%H:%M:%S %Z", "%H:%M:%S"},
        {"%Z %H:%M", "%H:%M"},
        {"%T %z", "%T"},
        {"%r %-Z", "%r"},
        {"%H:%M %EZ %p", "%H:%M %p"},
        {"%%Z %T", "%%Z %T"},
        {"%Z", ""},
        {"  %k.%M  ", "%k.%M"},
        {"%H %", "%H %"},
    };
    for (const auto& z : zones)
        EXPECT_EQ(TimePatternWithoutZone(z.pattern), z.without) << z.pattern;
}

TEST(SafeWriteCore, WriterGetsAHiddenNameBesideTheTargetAndOnlyACompleteFileCounts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = QFile::encodeName(dir.path()).toStdString();
    const std::string target = folder + "/t.tsv";
    std::string why;
    ASSERT_TRUE(SafeWriteBytes(target, "old", why)) << why;

    // The writer fills a hidden file beside the target; what it wrote replaces the target only when it succeeds.
    std::string given;
    ASSERT_TRUE(SafeWriteBytesWith(
        target,
        [&](const std::string& temp, std::string&) {
            given = temp;
            return writeText(temp, "new");
        },
        why))
        << why;
    EXPECT_EQ(given.rfind(folder + "/.t.tsv.", 0), 0u) << given;
    EXPECT_EQ(readAll(target), "new");

    EXPECT_FALSE(SafeWriteBytesWith(
        target,
        [](const std::string& temp, std::string& reason) {
            writeText(temp, "half");
            reason = "the writer gave up";
            return false;
        },
        why));
    EXPECT_EQ(why, "Cannot create file \"" + target + "\". the writer gave up");
    EXPECT_EQ(readAll(target), "new");

    // A name that is not UTF-8 gives the temporary file a name of ours, which a writer can take as text.
    const std::string odd = folder + "/\xff.tsv";
    ASSERT_TRUE(SafeWriteBytesWith(
        odd,
        [&](const std::string& temp, std::string&) {
            given = temp;
            return writeText(temp, "odd");
        },
        why))
        << why;
    EXPECT_EQ(given.rfind(folder + "/.linkwatch.", 0), 0u) << given;
    EXPECT_EQ(readAll(odd), "odd");
    EXPECT_EQ(entries(dir).size(), 2u) << "no temporary file left";
    ::unlink(odd.c_str());

    // Bad paths: the message names the path as given and the system's reason.
    const struct
    {
        std::string path, why;
    } bad[] = {
        {"", "Cannot create file \"\". No such file or directory"},
        {folder + "/missing/t.tsv", "Cannot create file \"" + folder + "/missing/t.tsv\". No such file or directory"},
        {folder, "Cannot create file \"" + folder + "\". Is a directory"},
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(SafeWriteBytes(b.path, "x", why)) << b.path;
        EXPECT_EQ(why, b.why);
    }
}

TEST(SafeWriteCore, WriterForATargetWrittenInPlaceUsesAPrivateTemporaryFile)
{
    QTemporaryDir dir, temp;
    ASSERT_TRUE(dir.isValid() && temp.isValid());
    const std::string fifo = QFile::encodeName(dir.path()).toStdString() + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string savedTmp = oldTmp ? oldTmp : "";
    ::setenv("TMPDIR", (QFile::encodeName(temp.path()) + "//").constData(), 1);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::string given, why;
    const bool ok = SafeWriteBytesWith(
        fifo,
        [&](const std::string& path, std::string&) {
            given = path;
            return writeText(path, "through");
        },
        why);
    char got[16] = {};
    const ssize_t n = ::read(reader, got, sizeof got);
    ::close(reader);
    oldTmp ? ::setenv("TMPDIR", savedTmp.c_str(), 1) : ::unsetenv("TMPDIR");
    EXPECT_TRUE(ok) << why;
    EXPECT_EQ(std::string(got, size_t(std::max<ssize_t>(n, 0))), "through");
    EXPECT_EQ(given.rfind(QFile::encodeName(temp.path()).toStdString() + "/linkwatch-", 0), 0u) << given;
    EXPECT_TRUE(entries(temp).empty()) << "the private file is removed";
}
