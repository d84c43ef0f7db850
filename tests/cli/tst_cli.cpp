// The command line as users run it: options, exit codes, and the snapshot checked against ss.
#include "CommandTable.h"
#include "CommonFunctions.h"
#include "ConnSnapshot.h"
#include "LoopbackSockets.h"
#include "MonitorTexts.h"
#include "SiblingModule.h"
#include "SnapshotCli.h"
#include "SnapshotOutput.h"
#include "TrafficCli.h"
#include "fakes/FakeConnPlatform.h"
#include "fakes/FakePlatforms.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <functional>

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct CliResult
{
    int code;
    QString out, err;
};

// The program as a user starts it; setUp may redirect or limit the child before it runs.
CliResult run(const QStringList& args, const char* program = LINKWATCH_EXE,
              const std::function<void(QProcess&)>& setUp = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY"); // the command line must not need one
    env.remove("WAYLAND_DISPLAY");
    p.setProcessEnvironment(env);
    if (setUp)
        setUp(p);
    p.start(QString::fromLocal8Bit(program), args);
    if (!p.waitForFinished(60000))
        return {-1, {}, "timed out"};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

int listenOn(int family)
{
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || !BindLoopback(fd, family) || ::listen(fd, 1) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// The arguments as the system gives them to the program, its name first.
std::vector<std::string> programArguments(const QStringList& args)
{
    std::vector<std::string> bytes{"linkwatch"};
    for (const QString& a : args)
        bytes.push_back(a.toStdString());
    return bytes;
}

QByteArray readAll(FILE* f)
{
    std::rewind(f);
    QByteArray bytes;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        bytes.append(buf, qsizetype(n));
    return bytes;
}

TEST(CommandLine, OptionsAndExitCodes)
{
    const CliResult help = run({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.contains("--snapshot")) << help.out.toStdString();
    const CliResult helpAll = run({"--help-all"});
    EXPECT_EQ(helpAll.code, 0);
    EXPECT_TRUE(helpAll.out.startsWith(help.out) && helpAll.out.contains("-platform")) << helpAll.out.toStdString();
    const CliResult version = run({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_TRUE(version.out.startsWith("linkwatch ")) << version.out.toStdString();
    for (const QStringList& bad :
         {QStringList{"--snapshot", "--family", "ipv5"}, QStringList{"--snapshot", "--type", "sctp"},
          QStringList{"--snapshot", "--nonsense"}, QStringList{"--snapshot", "extra"}}) {
        const CliResult r = run(bad);
        EXPECT_EQ(r.code, 2) << bad.join(' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty());
        EXPECT_TRUE(r.out.isEmpty());
    }
}

TEST(CommandLine, ArgumentsThatAreNoWindowArgumentsAreUsageErrors)
{
    // Without a display, loading the window would abort; a usage error shows it never tried.
    const QStringList cases[] = {{"--format", "json", "-o", "x.json"},
                                 {"--bogus"},
                                 {"--snapshotx"},
                                 {"-style", "fusion", "--type", "tcp"},
                                 {"positional"}};
    for (const QStringList& args : cases) {
        const CliResult r = run(args);
        EXPECT_EQ(r.code, 2) << args.join(' ').toStdString() << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("Usage:")) << args.join(' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    EXPECT_FALSE(QFile::exists("x.json"));
}

TEST(CommandLine, EveryCommandNeedsItsValueAndSharesTheHelp)
{
    const CliResult help = run({"--help"});
    for (const char* command : {"--ping", "--traceroute", "--dns", "--geo", "--whois", "--scan"}) {
        EXPECT_TRUE(help.out.contains(command)) << command;
        // An option where the host belongs is a mistake, never a name to resolve or a host to probe (the port
        // scanner refuses it as a host).
        for (const char* value : {"-x", "--timeout"}) {
            const CliResult r = run({command, value});
            EXPECT_EQ(r.code, 2) << command << ' ' << value << ": " << r.err.toStdString();
            EXPECT_TRUE(r.out.isEmpty()) << command;
        }
        const CliResult missing = run({command});
        EXPECT_EQ(missing.code, 2) << command;
        const CliResult asked = run({command, "--help"});
        EXPECT_EQ(asked.code, 0) << command;
        EXPECT_EQ(asked.out, help.out) << command;
    }
}

TEST(CommandLine, TheFirstCommandOnTheLineIsTheOneRun)
{
    const struct
    {
        QStringList args;
        const char* command; // null: none (help, version or a usage error)
    } cases[] = {
        {{"--ping", "h"}, "--ping"},
        {{"--ping=h"}, "--ping"},
        {{"--dns=example.org", "--server", "127.0.0.1"}, "--dns"},
        {{"--server", "127.0.0.1", "--whois", "q"}, "--whois"},
        {{"--snapshot", "--scan", "h"}, "--snapshot"},
        {{"--watch=1"}, nullptr}, // takes no value
        {{"--pingx", "h"}, nullptr},
        {{"--family", "ipv4"}, nullptr},
        {{"--version"}, nullptr},
    };
    for (const auto& c : cases) {
        const CommandRow* found = FindCommand(programArguments(c.args));
        EXPECT_STREQ(found ? found->option : nullptr, c.command) << c.args.join(' ').toStdString();
        EXPECT_EQ(IsOtherCommandLine(programArguments(c.args)), found && found->needsModule);
    }
    // Linked like the command module, every row has its runner; the program alone lacks the module's.
    for (const CommandRow& row : CommandTable())
        EXPECT_NE(row.runner, nullptr) << row.option;
}

TEST(CommandLine, RepeatedOrIgnoredOptionsAreRefused)
{
    // Only one value would count, or the option would do nothing: a usage error, before anything is asked.
    const QStringList cases[] = {
        {"--watch", "--stats"},
        {"--watch", "--interval", "1", "--interval", "2"},
        {"--watch", "--format", "jsonl", "--format=tsv"},
        {"--snapshot", "--family", "ipv4", "--family", "ipv6"},
        {"--snapshot", "-o", "a.tsv", "-o", "b.tsv"},
        {"--dns", "example.org", "--server", "127.0.0.1", "--server", "127.0.0.2"},
        {"--whois", "example.org", "--timeout", "1", "--timeout", "2"},
        {"--scan", "127.0.0.1", "-p", "1", "-p", "2"},
    };
    QTemporaryDir dir;
    for (const QStringList& args : cases) {
        const CliResult r = run(args, LINKWATCH_EXE, [&](QProcess& p) { p.setWorkingDirectory(dir.path()); });
        EXPECT_EQ(r.code, 2) << args.join(' ').toStdString() << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("more than once") || r.err.contains("--stats goes with --snapshot"))
            << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << args.join(' ').toStdString();
    }
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST(CommandLine, AScanThatScannedNothingFails)
{
    // The fake resolves dotted addresses and its own names only.
    FakePlatforms fakes;
    fakes.scan.names.insert("here.test", "127.0.0.1");
    const struct
    {
        QStringList args;
        int code;
        bool completed;
    } cases[] = {
        {{"--scan", "nowhere.test", "-p", "1"}, 1, false},
        {{"--scan", "here.test", "-p", "1"}, 0, true},
        {{"--scan", "127.0.0.1-2", "-p", "1"}, 0, true},
    };
    for (const auto& c : cases) {
        FILE* out = std::tmpfile();
        FILE* err = std::tmpfile();
        EXPECT_EQ(RunCommandLine(fakes.platforms(), programArguments(c.args), out, err), c.code)
            << c.args.join(' ').toStdString();
        const QByteArray text = readAll(out), errors = readAll(err);
        EXPECT_EQ(text.contains("Scan completed"), c.completed) << text.toStdString();
        EXPECT_EQ(errors.contains("nothing was scanned"), !c.completed) << errors.toStdString();
        std::fclose(out);
        std::fclose(err);
    }
}

TEST(CommandLine, AWindowWithoutADisplaySaysSo)
{
    // Without a display the toolkit would abort with a core dump; started as "whois" it is a window too.
    QTemporaryDir dir;
    const QString whois = dir.filePath("whois");
    ASSERT_TRUE(QFile::link(QStringLiteral(LINKWATCH_EXE), whois));
    for (const auto& [program, args] : {std::pair{QString::fromLocal8Bit(LINKWATCH_EXE), QStringList{}},
                                        std::pair{whois, QStringList{"example.org"}}}) {
        const CliResult r = run(args, QFile::encodeName(program).constData(), [](QProcess& p) {
            QProcessEnvironment env = p.processEnvironment();
            for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM"})
                env.remove(name);
            p.setProcessEnvironment(env);
        });
        EXPECT_EQ(r.code, 1) << program.toStdString() << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith("linkwatch: no display found")) << r.err.toStdString();
    }
}

TEST(CommandLine, ProgramNamedWhoisIsTheWhoisWindow)
{
    struct Case
    {
        const char* program;
        bool commandLine;
    };
    for (const Case& c :
         {Case{"/usr/local/bin/whois", false}, Case{"whois", false}, Case{"WHOIS", false}, Case{"whois.exe", true},
          Case{"/usr/bin/linkwatch", true}, Case{"/opt/whois/linkwatch", true}}) {
        char program[64];
        char query[] = "example.org";
        std::snprintf(program, sizeof program, "%s", c.program);
        char* argv[] = {program, query, nullptr};
        EXPECT_EQ(IsCommandLineRun(2, argv), c.commandLine) << c.program;
    }
}

TEST(CommandLine, OutputTargetsAndFailures)
{
    // "-o -" is standard output.
    const CliResult dash = run({"--snapshot", "-o", "-"});
    EXPECT_EQ(dash.code, 0) << dash.err.toStdString();
    EXPECT_TRUE(dash.out.startsWith("Proto\t"));

    // A descriptor path of standard output sent to a file ("-o /dev/stdout >> log") adds to that file,
    // instead of renaming a new file over it.
    QTemporaryDir logDir;
    const QString log = logDir.filePath("log");
    {
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier\n");
    }
    const CliResult appended = run({"--snapshot", "-o", "/dev/stdout"}, LINKWATCH_EXE,
                                   [&](QProcess& p) { p.setStandardOutputFile(log, QIODevice::Append); });
    EXPECT_EQ(appended.code, 0) << appended.err.toStdString();
    QFile logFile(log);
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(logFile.readAll().startsWith("earlier\nProto\t"));
    EXPECT_EQ(QDir(logDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"log"});

    // A failed write to standard output says why.
    const CliResult full =
        run({"--snapshot"}, LINKWATCH_EXE, [](QProcess& p) { p.setStandardOutputFile(QStringLiteral("/dev/full")); });
    EXPECT_EQ(full.code, 1);
    EXPECT_TRUE(full.err.contains("standard output: No space left on device")) << full.err.toStdString();

    // A file-size limit is an error with its reason, and leaves neither the old file harmed nor a temporary.
    QTemporaryDir dir;
    const QString keep = dir.filePath("keep.json");
    {
        QFile f(keep);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    const CliResult limited = run({"--snapshot", "--format", "json", "-o", keep}, LINKWATCH_EXE, [](QProcess& p) {
        p.setChildProcessModifier([] {
            std::signal(SIGXFSZ, SIG_DFL); // as a shell leaves it
            const rlimit none = {0, RLIM_INFINITY};
            ::setrlimit(RLIMIT_FSIZE, &none);
        });
    });
    EXPECT_EQ(limited.code, 1) << "killed by the limit instead of reporting it";
    EXPECT_TRUE(limited.err.endsWith("File too large\n")) << limited.err.toStdString();
    // The workbook library's own lines (naming the temporary file) stay out: only our message.
    const CliResult book =
        run({"--snapshot", "--format", "xlsx", "-o", dir.filePath("t.xlsx")}, LINKWATCH_EXE, [](QProcess& p) {
            p.setChildProcessModifier([] {
                const rlimit none = {0, RLIM_INFINITY};
                ::setrlimit(RLIMIT_FSIZE, &none);
            });
        });
    EXPECT_EQ(book.code, 1);
    EXPECT_EQ(book.err.count('\n'), 1) << book.err.toStdString();
    EXPECT_TRUE(book.err.startsWith("linkwatch: Cannot create file")) << book.err.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.json"});

    // Out of descriptors: the real reason, not "Permission denied" nor a snapshot without owners.
    const CliResult fds = run({"--snapshot"}, LINKWATCH_EXE, [](QProcess& p) {
        p.setChildProcessModifier([] {
            const rlimit few = {5, 5};
            ::setrlimit(RLIMIT_NOFILE, &few);
        });
    });
    EXPECT_EQ(fds.code, 1);
    EXPECT_EQ(fds.err, "linkwatch: Too many open files\n");
}

TEST(CommandLine, AFileNameKeepsItsBytes)
{
    // Bytes that are no UTF-8 name the file the user meant, given as "-o NAME", "-oNAME" or "-o=NAME".
    FakeConnPlatform fake;
    fake.tables[EndpointTable::Tcp4] = {FakeConnPlatform::endpoint("127.0.0.1", 80, "0.0.0.0", 0, 2, 10)};
    QTemporaryDir dir;
    const std::string folder = QFile::encodeName(dir.path()).toStdString() + "/";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-o", folder + "a\xff\xfe.tsv"}, {"-o" + folder + "b\xe9.tsv"},
          {"-o=" + folder + "c\xc3.tsv"}}) {
        std::vector<std::string> line{"linkwatch", "--snapshot"};
        line.insert(line.end(), args.begin(), args.end());
        FILE* out = std::tmpfile();
        FILE* err = std::tmpfile();
        EXPECT_EQ(RunSnapshotCommandLine(fake, nullptr, line, out, err), 0) << readAll(err).toStdString();
        std::fclose(out);
        std::fclose(err);
    }
    int files = 0;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d))
            files += e->d_name[0] != '.';
        ::closedir(d);
    }
    EXPECT_EQ(files, 3);
    // Qt could not remove these names.
    for (const char* name : {"a\xff\xfe.tsv", "b\xe9.tsv", "c\xc3.tsv"})
        EXPECT_EQ(::unlink((folder + name).c_str()), 0) << name;
}

TEST(CommandLine, ControlCharactersDoNotReachTheTerminal)
{
    std::vector<std::string> cells = {"TCP", "1.2.3.4:<80>", "", "listening", "9:ctl\x01\x1b[2Jx\x7f",
                                      "caf\xc3\xa9\x1b\t\n"};
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    ASSERT_EQ(WriteSnapshotTexts(cells, "tsv", std::string(), out, err), 0);
    std::rewind(out);
    char buf[512] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, out);
    std::fclose(out);
    std::fclose(err);
    const QByteArray text(buf, qsizetype(n));
    EXPECT_TRUE(text.endsWith("\t9:ctl  [2Jx \tcaf\xc3\xa9   \n")) << text.toStdString();
}

TEST(CommandLine, SnapshotWritesTheBytesOfItsRowTextsInEveryFormat)
{
    // The snapshot is written as its rows are made; the texts of the whole table, written at once, are the
    // reference, to standard output and to a file alike.
    FakeConnPlatform fake;
    RawEndpoint sending = FakeConnPlatform::endpoint("10.0.0.5", 50000, "203.0.113.7", 443, 5, 11);
    sending.traffic.edit() = {TcpTraffic::HasBytes | TcpTraffic::HasRtt, 70000, 4321, 0, 0, 250, 30};
    RawEndpoint old = FakeConnPlatform::endpoint("::1", 3306, "::1", 41000, 5, 10);
    old.created = DateTimeToDays(QDateTime(QDate(2025, 12, 8), QTime(21, 14, 3)));
    fake.tables[EndpointTable::Tcp4] = {FakeConnPlatform::endpoint("127.0.0.1", 80, "0.0.0.0", 0, 2, 10), sending};
    fake.tables[EndpointTable::Tcp6] = {old};
    fake.tables[EndpointTable::Udp4] = {FakeConnPlatform::endpoint("0.0.0.0", 5353, "0.0.0.0", 0, 0, 0)};
    fake.tables[EndpointTable::Udp6] = {FakeConnPlatform::endpoint("fe80::1", 546, "::", 0, 0, 12),
                                        FakeConnPlatform::endpoint("::", 5353, "::", 0, 0, 13)};
    fake.paths = {{10, QStringLiteral("/usr/sbin/mysqld")},
                  {11, QString::fromUtf8("/opt/caf\xc3\xa9 & <b>/cu\trl\x1b[2J")},
                  {13, QStringLiteral("/usr/sbin/avahi-daemon")}};
    fake.pathErrors = {{12, EACCES}};
    InitFormatSettings();
    QTemporaryDir dir;
    for (const bool stats : {false, true}) {
        fake.setTrafficWanted(stats);
        TConnRows rows;
        ASSERT_EQ(BuildConnRows(fake, rows, AfAny, ConnTypeAll), 0);
        std::vector<std::string> cells;
        MonitorRowTextMaker maker;
        for (const TConnInfo& c : rows) {
            std::string texts[6];
            maker.texts(c, texts);
            cells.insert(cells.end(), std::begin(texts), std::end(texts));
            if (stats)
                AppendTrafficTexts(*c.Traffic, cells);
        }
        for (const char* format : {"tsv", "json", "html"}) {
            const QString what = QStringLiteral("%1%2").arg(format, stats ? " --stats" : "");
            FILE* out = std::tmpfile();
            FILE* err = std::tmpfile();
            std::vector<std::string> numeric;
            if (stats)
                numeric.assign(TrafficFieldNameList().begin(), TrafficFieldNameList().end());
            ASSERT_EQ(WriteSnapshotTexts(cells, format, std::string(), out, err, numeric), 0);
            const QByteArray expected = readAll(out);
            std::fclose(out);
            std::fclose(err);
            ASSERT_GT(expected.size(), 300) << what.toStdString();

            QStringList args{"--snapshot", "--format", format};
            if (stats)
                args << "--stats";
            out = std::tmpfile();
            err = std::tmpfile();
            EXPECT_EQ(RunSnapshotCommandLine(fake, nullptr, programArguments(args), out, err), 0) << readAll(err).toStdString();
            EXPECT_EQ(readAll(out), expected) << what.toStdString();
            const QString file = dir.filePath(QStringLiteral("s.") + format);
            EXPECT_EQ(RunSnapshotCommandLine(fake, nullptr, programArguments(args + QStringList{"-o", file}), out, err), 0);
            QFile written(file);
            ASSERT_TRUE(written.open(QIODevice::ReadOnly));
            EXPECT_EQ(written.readAll(), expected) << what.toStdString() << " to a file";
            std::fclose(out);
            std::fclose(err);
        }
    }
    EXPECT_EQ(fake.depth, 0);
}

TEST(CommandLine, ModulesAreNeverLoadedFromTheWorkingFolder)
{
    // Without /proc the program's path is not readable; started by a relative name, no absolute folder
    // of its own is known, and a module in ../lib/linkwatch of the working folder must not be loaded.
    if (::geteuid() != 0)
        GTEST_SKIP() << "hiding /proc in a private mount namespace needs root";
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath("lib/linkwatch") && QDir(root.path()).mkpath("work"));
    ASSERT_TRUE(QFile::copy(PLANTED_MODULE, root.filePath("lib/linkwatch/linkwatch-gui.so")));
    const QString work = root.filePath("work");
    const QString mark = root.filePath("loaded");
    const QString relative = QDir(work).relativeFilePath(QStringLiteral(LINKWATCH_EXE));
    const CliResult r = run({}, QFile::encodeName(relative).constData(), [&](QProcess& p) {
        p.setWorkingDirectory(work);
        QProcessEnvironment env = p.processEnvironment();
        env.insert("LINKWATCH_PLANTED_MARK", mark);
        // Without /proc the loader cannot expand $ORIGIN either: the engine libraries are named here.
        env.insert("LD_LIBRARY_PATH", QFileInfo(QStringLiteral(LINKWATCH_EXE)).absolutePath());
        p.setProcessEnvironment(env);
        p.setChildProcessModifier([] {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
                ::_exit(77);
        });
    });
    if (r.code == 77)
        GTEST_SKIP() << "cannot make a private mount namespace here";
    EXPECT_FALSE(QFile::exists(mark)) << "a module of the working folder was loaded";
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("cannot load the window module")) << r.err.toStdString();
}

TEST(CommandLine, AModuleLackingAFunctionFailsToLoadNamingIt)
{
    // Modules load lazily; one that does not match the libraries must still fail before any of it runs.
    std::string error;
    EXPECT_EQ(LoadSiblingSymbol("tst-unbound-module.so", "linkwatch_commands_main", &error), nullptr);
    EXPECT_NE(error.find("linkwatch_function_no_library_has"), std::string::npos) << error;
}

TEST(CommandLine, SnapshotAgreesWithSs)
{
    const QString ss = QStandardPaths::findExecutable("ss");
    if (ss.isEmpty())
        GTEST_SKIP() << "ss (iproute2) is not installed";
    std::vector<int> fds = {listenOn(AF_INET), listenOn(AF_INET6)};
    auto ssListeners = [&] {
        QProcess p;
        p.start(ss, {"-tlnH"});
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    };
    const QStringList ssLines = ssListeners();
    const CliResult snap = run({"--snapshot", "--type", "tcp"});
    const QStringList ssAfter = ssListeners();
    ASSERT_EQ(snap.code, 0) << snap.err.toStdString();
    const QStringList lines = snap.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[0], "Proto\tLocal IP and Port\tRemote IP and Port\tState\tProcess Id and Name\tCreated");

    const QString pidText = QString::number(::getpid()) + ":";
    for (int fd : fds) {
        if (fd < 0)
            continue;
        const int port = BoundPort(fd);
        // ss prints 127.0.0.1:<port> or [::1]:<port>; we print the address and the port keyword.
        const bool inSs = std::any_of(ssLines.begin(), ssLines.end(), [&](const QString& l) {
            return l.contains(QRegularExpression(QStringLiteral("(127\\.0\\.0\\.1|\\[::1\\]):%1\\s").arg(port)));
        });
        EXPECT_TRUE(inSs) << "port " << port;
        const bool inOurs = std::any_of(lines.begin(), lines.end(), [&](const QString& l) {
            const QStringList f = l.split('\t');
            return f.size() == 6 && f[1].endsWith(QStringLiteral(":<%1>").arg(port)) && f[2].isEmpty() &&
                   f[3] == "listening" && f[4].startsWith(pidText);
        });
        EXPECT_TRUE(inOurs) << "port " << port;
    }
    // Every listening TCP endpoint ss shows, we show too. Other tests open and close listeners meanwhile,
    // so the counts are compared only for a snapshot between two equal ss listings, a few times over.
    auto listening = [](const QStringList& l) {
        return int(std::count_if(l.begin(), l.end(), [](const QString& x) { return x.contains("\tlistening\t"); }));
    };
    int stable = 0;
    bool agreed = false;
    QString last;
    QStringList before = ssLines, after = ssAfter, ours = lines;
    for (int attempt = 0; attempt < 5 && !agreed; ++attempt) {
        if (attempt > 0) {
            before = ssListeners();
            ours = run({"--snapshot", "--type", "tcp"}).out.split('\n', Qt::SkipEmptyParts);
            after = ssListeners();
        }
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        if (before != after)
            continue;
        ++stable;
        agreed = listening(ours) == int(before.size());
        last = QStringLiteral("ours %1, ss %2").arg(listening(ours)).arg(before.size());
    }
    EXPECT_TRUE(agreed || stable == 0) << last.toStdString();
    for (int fd : fds)
        if (fd >= 0)
            ::close(fd);
}

} // namespace
