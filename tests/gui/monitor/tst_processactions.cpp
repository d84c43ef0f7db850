// The process and disconnect commands of the row menu: guards, confirmation, messages, clipboard,
// file manager, and what reaches the platforms.
#include "MonitorTableModel.h"
#include "TFrmLinkwatchT.h"
#include "linux/HelperClient.h"
#include "gui/WindowFixture.h"

#include <QTableView>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

using Command = void (TFrmLinkwatchT::*)();
Q_DECLARE_METATYPE(Command)

class TestProcessActions : public QObject
{
    Q_OBJECT

private:
    std::optional<WindowFixture> fx;
    FakeSeam* seam = nullptr;
    FakeClock* clock = nullptr;
    FakePlatforms* fakes = nullptr;
    FakeConnPlatform* conns = nullptr;
    FakeProcessPlatform* procs = nullptr;
    FakeDisconnectPlatform* disc = nullptr;
    TFrmLinkwatchT* w = nullptr;
    std::unique_ptr<HelperClient> helperClient; ///< outlives the window that uses it

    // One selected row; the other texts do not matter to these commands.
    void selectRow(const QString& remote, const QString& process)
    {
        Model(w)->appendRow({QStringLiteral("TCP"), QStringLiteral("10.0.0.5:50000"), remote,
                                        QStringLiteral("established"), process, QString()});
        const int row = Model(w)->recordCount() - 1;
        Grid(w)->setCurrentIndex(Model(w)->index(row, 0));
    }
    // A command, and the wait for its outcome: kills and cuts run off the window's thread.
    void run(Command command)
    {
        (w->*command)();
        QTRY_VERIFY(!w->commandRunning());
    }
    static QString remotes(const std::vector<TcpSocketEntry>& rows)
    {
        QStringList out;
        for (const TcpSocketEntry& r : rows) {
            char text[64] = {};
            inet_ntop(r.ipv6 ? AF_INET6 : AF_INET, r.remoteAddr.data(), text, sizeof text);
            out << QString::fromLatin1(text);
        }
        return out.join(QLatin1Char(' '));
    }

private slots:
    void init()
    {
        fx.emplace();
        seam = &fx->seam;
        clock = &fx->clock;
        fakes = &fx->fakes;
        conns = &fakes->conns;
        procs = &fakes->processes;
        disc = &fakes->disconnect;
        w = fx->makeWindow();
        w->show();
    }
    void cleanup()
    {
        fx->window.reset();
        helperClient.reset();
        fx.reset();
    }

    void guardsAskNothing_data()
    {
        QTest::addColumn<Command>("command");
        QTest::addColumn<QString>("process");
        QTest::addColumn<QString>("message");
        QTest::newRow("kill 1") << Command(&TFrmLinkwatchT::KillProcessClick) << "1:systemd"
                                << "Cannot terminate process number 1!";
        QTest::newRow("tree 1") << Command(&TFrmLinkwatchT::KillProcessTreeClick) << "1:systemd"
                                << "Cannot terminate process number 1!";
    }
    void guardsAskNothing()
    {
        QFETCH(Command, command);
        QFETCH(QString, process);
        QFETCH(QString, message);
        selectRow(QStringLiteral("203.0.113.7:https"), process);
        (w->*command)();
        QCOMPARE(seam->messages.size(), 1);
        QCOMPARE(seam->messages[0].first, MsgKind::Information);
        QCOMPARE(seam->messages[0].second, message);
        QVERIFY(procs->killAttempts.isEmpty());
    }

    // Process 4 and a program named "system" are ordinary processes here: they are asked about and cut.
    void processFourAndSystemAreOrdinary_data()
    {
        QTest::addColumn<QString>("process");
        QTest::newRow("4") << "4:whatever";
        QTest::newRow("System") << "9:System";
    }
    void processFourAndSystemAreOrdinary()
    {
        QFETCH(QString, process);
        disc->owners = {{4, {1}}, {9, {1}}};
        disc->v4 = {FakeDisconnectPlatform::row("10.0.0.5", 50000, "203.0.113.7", 443, 1)};
        selectRow(QStringLiteral("203.0.113.7:https"), process);
        seam->nextAnswers = {MsgAnswer::No};
        run(&TFrmLinkwatchT::KillProcessClick);
        QCOMPARE(seam->messages.size(), 1);
        QCOMPARE(seam->messages[0].first, MsgKind::Warning);
        QVERIFY(procs->killAttempts.isEmpty());
        run(&TFrmLinkwatchT::DisconnectProcessClick);
        QCOMPARE(disc->destroyed.size(), size_t(1));
    }

    void killConfirmAndResult_data()
    {
        QTest::addColumn<Command>("command");
        QTest::addColumn<MsgAnswer>("answer");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("result"); // empty: nothing after the question
        for (auto [name, cmd] :
             {std::pair{"kill", &TFrmLinkwatchT::KillProcessClick}, std::pair{"tree", &TFrmLinkwatchT::KillProcessTreeClick}}) {
            const QByteArray n(name);
            QTest::newRow(n + " no") << cmd << MsgAnswer::No << false << QString();
            QTest::newRow(n + " closed") << cmd << MsgAnswer::None << false << QString();
            QTest::newRow(n + " yes") << cmd << MsgAnswer::Yes << false << "Process terminated.";
            QTest::newRow(n + " refused") << cmd << MsgAnswer::Yes << true << "Unable to terminate process.";
        }
    }
    void killConfirmAndResult()
    {
        QFETCH(Command, command);
        QFETCH(MsgAnswer, answer);
        QFETCH(bool, refused);
        QFETCH(QString, result);
        const bool tree = command == &TFrmLinkwatchT::KillProcessTreeClick;
        procs->list = {{77, 1, "app"}, {80, 77, "child"}, {81, 80, "grandchild"}, {82, 77, "child2"}};
        procs->paths = {{77, QStringLiteral("/opt/app/bin/app")}};
        procs->users = {{77, QStringLiteral("alice")}};
        // In the tree the refusal hits a child; the others and the root must still be tried.
        if (refused)
            procs->failKill = {tree ? 80u : 77u};
        seam->nextAnswers = {answer};
        selectRow(QString(), QStringLiteral("77:app"));
        run(command);

        // The question names the program and its user; for the tree, how many processes end.
        QCOMPARE(seam->messages.value(0).first, MsgKind::Warning);
        QCOMPARE(seam->messages.value(0).second,
                 tree ? QStringLiteral("Are you sure you want to terminate process 77 (program app, user alice) and "
                                       "all its descendant processes? 4 processes will end.")
                      : QStringLiteral("Are you sure you want to terminate process 77 (program app, user alice)?"));
        // A question that an Enter press answers with Yes, or an OK box, would kill without consent.
        QCOMPARE(seam->boxes.value(0).buttons, MsgButtons::YesNo);
        QCOMPARE(seam->boxes.value(0).defaultAnswer, MsgAnswer::No);
        if (result.isEmpty()) {
            QCOMPARE(seam->messages.size(), 1);
            QVERIFY(procs->killAttempts.isEmpty());
            return;
        }
        QCOMPARE(seam->messages.size(), 2);
        QCOMPARE(seam->messages[1].first, refused ? MsgKind::Error : MsgKind::Information);
        QCOMPARE(seam->messages[1].second, result);
        QCOMPARE(procs->killAttempts, tree ? QList<uint32_t>({80, 81, 82, 77}) : QList<uint32_t>({77}));
    }

    void killRefusesAnIdThatNamesAnotherProcessNow_data()
    {
        QTest::addColumn<Command>("command");
        QTest::addColumn<QString>("path");   // the program under the id now
        QTest::addColumn<qint64>("started"); // its start time; the table was taken at 500
        for (auto [name, cmd] :
             {std::pair{"kill", &TFrmLinkwatchT::KillProcessClick}, std::pair{"tree", &TFrmLinkwatchT::KillProcessTreeClick}}) {
            const QByteArray n(name);
            QTest::newRow(n + " other program") << cmd << "/usr/bin/other" << qint64(100);
            QTest::newRow(n + " started after the table") << cmd << "/opt/app/bin/app" << qint64(501);
            QTest::newRow(n + " gone") << cmd << "" << qint64(-1);
        }
    }
    void killRefusesAnIdThatNamesAnotherProcessNow()
    {
        QFETCH(Command, command);
        QFETCH(QString, path);
        QFETCH(qint64, started);
        procs->list = {{77, 1, "other"}, {80, 77, "child"}};
        procs->paths = {{77, path}};
        procs->starts = {{77, started}};
        // The table taken at 500 on the start clock.
        conns->tables[EndpointTable::Tcp4] = {FakeConnPlatform::endpoint("10.0.0.5", 50000, "203.0.113.7", 443, 5, 77)};
        procs->startClock = 500;
        w->doIpConnUpdateClick();
        procs->startClock = 2000;
        QCOMPARE(w->selectedRow().snapshotStart, qint64(500));
        seam->nextAnswers = {MsgAnswer::Yes};
        selectRow(QString(), QStringLiteral("77:app"));
        run(command);
        QCOMPARE(seam->messageTexts().value(1),
                 QStringLiteral("Unable to terminate process.\nprocess 77 is no longer app; refresh the list"));
        QCOMPARE(seam->messages[1].first, MsgKind::Error);
        QVERIFY(procs->killAttempts.isEmpty()); // nothing signalled, not even the children
    }

    void processPath()
    {
        const QString existing = QCoreApplication::applicationFilePath();
        procs->paths = {{10, QStringLiteral("/opt/tools/bin/app")}, {11, existing}};

        selectRow(QString(), QStringLiteral("10:app"));
        w->CopyProcessPathClick();
        QCOMPARE(seam->clipboard, QStringList{QStringLiteral("/opt/tools/bin/")});
        w->OpenProcessLocationClick(); // the file is not there: nothing happens
        QVERIFY(seam->shownInFileManager.isEmpty());

        selectRow(QString(), QStringLiteral("11:tst_processactions"));
        w->OpenProcessLocationClick();
        QCOMPARE(seam->shownInFileManager, QStringList{existing});
        QVERIFY(seam->messages.isEmpty());
        seam->showInFileManagerResult = false; // no file manager and no folder handler
        w->OpenProcessLocationClick();
        QCOMPARE(seam->messageTexts(), QStringList{"No program could be started to show \"" + existing + "\"."});
        QCOMPARE(seam->messages[0].first, MsgKind::Error);
        seam->messages.clear();

        // No path for this one (gone, or not ours to read).
        selectRow(QString(), QStringLiteral("12:hidden"));
        w->CopyProcessPathClick();
        w->OpenProcessLocationClick();
        QCOMPARE(seam->messageTexts(), QStringList(2, QStringLiteral("Cannot retrieve process path.")));
        QCOMPARE(seam->clipboard.size(), 1);

        // A row without an owner does nothing at all.
        selectRow(QString(), QString());
        for (Command c : {&TFrmLinkwatchT::KillProcessClick, &TFrmLinkwatchT::KillProcessTreeClick, &TFrmLinkwatchT::OpenProcessLocationClick,
                          &TFrmLinkwatchT::CopyProcessPathClick, &TFrmLinkwatchT::DisconnectProcessClick})
            run(c);
        QCOMPARE(seam->messages.size(), 2);
    }

    void disconnectRemote_data()
    {
        QTest::addColumn<QString>("remoteField");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("cut"); // remote addresses of the rows handed to the platform
        // The table was never filled here: the connections' owners are not known, so the user is asked.
        QTest::newRow("ipv4 and its mapped peer")
            << "203.0.113.7:https"
            << "Disconnecting 203.0.113.7 cuts 2 connections, also of other processes or users than this row's:\n\n"
               "2 of no process the table knows\n\nCut all 2?"
            << "203.0.113.7 ::ffff:203.0.113.7";
        QTest::newRow("ipv6") << "2001:db8::7:https"
                              << "Disconnecting 2001:db8::7 cuts 1 connection, also of other processes or users than "
                                 "this row's:\n\n1 of no process the table knows\n\nCut all 1?"
                              << "2001:db8::7";
        QTest::newRow("not an address") << "gateway.lan:http"
                                        << "Invalid IP: gateway.lan" << QString();
        QTest::newRow("udp or listening") << QString() << QString() << QString();
    }
    void disconnectRemote()
    {
        QFETCH(QString, remoteField);
        QFETCH(QString, message);
        QFETCH(QString, cut);
        disc->v4 = {FakeDisconnectPlatform::row("10.0.0.5", 50000, "203.0.113.7", 443),
                    FakeDisconnectPlatform::row("10.0.0.5", 50001, "203.0.113.8", 443),
                    FakeDisconnectPlatform::row("0.0.0.0", 80, "0.0.0.0", 0, 0, TcpStateListen)};
        disc->v6 = {FakeDisconnectPlatform::row("::ffff:10.0.0.5", 8080, "::ffff:203.0.113.7", 40000),
                    FakeDisconnectPlatform::row("2001:db8::1", 50002, "2001:db8::7", 443)};
        selectRow(remoteField, QStringLiteral("3:app"));
        seam->nextAnswers = {MsgAnswer::Yes};
        run(&TFrmLinkwatchT::DisconnectRemoteIPClick);
        QCOMPARE(seam->messageTexts(), message.isEmpty() ? QStringList() : QStringList{message});
        if (!message.isEmpty())
            QCOMPARE(seam->messages[0].first, cut.isEmpty() ? MsgKind::Error : MsgKind::Warning);
        QCOMPARE(remotes(disc->destroyed), cut);
    }

    // A cut that reaches other processes or users (every loopback connection, for a 127.0.0.1 row) asks first,
    // saying how many and whose, and cuts only what it told of; one that reaches the row's own asks nothing.
    void cutReachingOthersAsksFirst_data()
    {
        QTest::addColumn<QList<int>>("ids"); // the sockets to 127.0.0.1 in the kernel's table now
        QTest::addColumn<MsgAnswer>("answer");
        QTest::addColumn<QString>("question"); // empty: none asked
        QTest::addColumn<int>("cut");
        const QString many = QStringLiteral(
            "Disconnecting 127.0.0.1 cuts 5 connections, also of other processes or users than this row's:\n\n"
            "2 of 88:sshd (user root)\n1 of 77:app (user alice)\n1 of 99:app (user bob)\n"
            "1 of no process the table knows\n\nCut all 5?");
        QTest::newRow("others, no") << QList<int>{100, 101, 102, 103, 104} << MsgAnswer::No << many << 0;
        QTest::newRow("others, closed") << QList<int>{100, 101, 102, 103, 104} << MsgAnswer::None << many << 0;
        QTest::newRow("others, yes") << QList<int>{100, 101, 102, 103, 104} << MsgAnswer::Yes << many << 5;
        QTest::newRow("the row's own") << QList<int>{100} << MsgAnswer::None << QString() << 1;
    }
    void cutReachingOthersAsksFirst()
    {
        QFETCH(QList<int>, ids);
        QFETCH(MsgAnswer, answer);
        QFETCH(QString, question);
        QFETCH(int, cut);
        // The table: app (alice) to the local sshd (root), whose side has two sockets; another user's app.
        const std::pair<uint32_t, int> owners[] = {{77, 100}, {88, 101}, {88, 102}, {99, 103}};
        for (const auto& [pid, id] : owners) {
            RawEndpoint e = FakeConnPlatform::endpoint("127.0.0.1", uint16_t(40000 + id), "127.0.0.1", 22, 5, pid);
            e.socketId = uint64_t(id);
            conns->tables[EndpointTable::Tcp4].push_back(e);
        }
        conns->paths = {{77, "/opt/app"}, {88, "/usr/sbin/sshd"}, {99, "/opt/app"}};
        procs->users = {{77, "alice"}, {88, "root"}, {99, "bob"}};
        w->doIpConnUpdateClick();
        for (int id : ids)
            disc->v4.push_back(FakeDisconnectPlatform::row("127.0.0.1", uint16_t(40000 + id), "127.0.0.1", 22, uint64_t(id)));
        // Made after the question: not cut, since the user was not told of it.
        disc->beforeDestroy = [this] { disc->v4.push_back(FakeDisconnectPlatform::row("127.0.0.1", 50000, "127.0.0.1", 22, 200)); };
        Grid(w)->setCurrentIndex(Model(w)->index(0, 0));
        QCOMPARE(Model(w)->text(0, 4), QStringLiteral("77:app"));
        seam->nextAnswers = {answer};
        run(&TFrmLinkwatchT::DisconnectRemoteIPClick);
        QCOMPARE(seam->messageTexts(), question.isEmpty() ? QStringList() : QStringList{question});
        if (!question.isEmpty()) {
            QCOMPARE(seam->boxes.value(0).buttons, MsgButtons::YesNo);
            QCOMPARE(seam->boxes.value(0).defaultAnswer, MsgAnswer::No);
        }
        QCOMPARE(int(disc->destroyed.size()), cut);
        for (const TcpSocketEntry& e : disc->destroyed)
            QVERIFY(e.inode != 200);
    }

    // The window answers while a cut waits on the helper, and the outcome comes back to it.
    void aSlowCutLeavesTheWindowAnswering()
    {
        disc->owners = {{3, {100}}};
        disc->v4 = {FakeDisconnectPlatform::row("10.0.0.5", 50000, "203.0.113.7", 443, 100)};
        std::atomic<bool> release{false};
        disc->beforeDestroy = [&release] {
            for (int i = 0; i < 500 && !release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        };
        selectRow(QStringLiteral("203.0.113.7:https"), QStringLiteral("3:app"));
        QSignalSpy ended(w, &TFrmLinkwatchT::commandEnded);
        w->DisconnectProcessClick();
        QVERIFY(w->commandRunning());
        QVERIFY(!Part<QAction>(w, "DisconnectProcess")->isEnabled()); // one at a time
        QVERIFY(!Part<QAction>(w, "KillProcess")->isEnabled());
        w->KillProcessClick(); // said, not started
        QCOMPARE(seam->messageTexts(),
                 QStringList{"A process or disconnect command is still running; try again when it has ended."});
        QElapsedTimer answered;
        answered.start();
        QTest::qWait(50); // the event loop turns meanwhile
        QVERIFY(answered.elapsed() < 2000);
        QVERIFY(disc->destroyed.empty());
        release = true;
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(disc->destroyed.size(), size_t(1));
        QVERIFY(Part<QAction>(w, "DisconnectProcess")->isEnabled());
    }

    void disconnectProcess()
    {
        disc->owners = {{3, {100, 101, 102}}};
        disc->v4 = {FakeDisconnectPlatform::row("10.0.0.5", 50000, "203.0.113.7", 443, 100),
                    FakeDisconnectPlatform::row("10.0.0.5", 50001, "203.0.113.8", 443, 999),
                    FakeDisconnectPlatform::row("0.0.0.0", 80, "0.0.0.0", 0, 101, TcpStateListen)};
        disc->v6 = {FakeDisconnectPlatform::row("2001:db8::1", 50002, "2001:db8::7", 443, 102)};
        selectRow(QStringLiteral("203.0.113.7:https"), QStringLiteral("3:app"));
        run(&TFrmLinkwatchT::DisconnectProcessClick);
        QVERIFY(seam->messages.isEmpty());
        QCOMPARE(remotes(disc->destroyed), QStringLiteral("203.0.113.7 2001:db8::7"));
    }

    // A refusal for lack of rights points at the status bar's "Show every owner…" when that can start a
    // helper; the disconnect commands otherwise keep their silence.
    void refusalForLackOfRightsPointsAtTheHelper_data()
    {
        QTest::addColumn<Command>("command");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("helper"); // "none", "no pkexec" or "pkexec"
        QTest::addColumn<QString>("pointer"); // empty: no mention of the helper
        const QString cut = QStringLiteral("Other users' connections can be cut once \"Show every owner…\" in the "
                                           "status bar has started the helper.");
        const QString end = QStringLiteral("Unable to terminate process.\nOther users' processes can be ended once "
                                           "\"Show every owner…\" in the status bar has started the helper.");
        for (auto [name, cmd] : {std::pair{"remote", &TFrmLinkwatchT::DisconnectRemoteIPClick},
                                 std::pair{"process", &TFrmLinkwatchT::DisconnectProcessClick}}) {
            const QByteArray n(name);
            QTest::newRow(n + " refused, pkexec") << cmd << true << "pkexec" << cut;
            QTest::newRow(n + " refused, no pkexec") << cmd << true << "no pkexec" << QString();
            QTest::newRow(n + " refused, no helper") << cmd << true << "none" << QString();
            QTest::newRow(n + " cut, pkexec") << cmd << false << "pkexec" << QString();
        }
        QTest::newRow("kill refused, pkexec") << Command(&TFrmLinkwatchT::KillProcessClick) << true << "pkexec" << end;
        QTest::newRow("kill refused, no pkexec")
            << Command(&TFrmLinkwatchT::KillProcessClick) << true << "no pkexec" << "Unable to terminate process.";
    }
    void refusalForLackOfRightsPointsAtTheHelper()
    {
        QFETCH(Command, command);
        QFETCH(bool, refused);
        QFETCH(QString, helper);
        QFETCH(QString, pointer);
        // Never started: an existing file stands for the installed helper, and for pkexec when there is one.
        const std::string self = QCoreApplication::applicationFilePath().toStdString();
        helperClient = std::make_unique<HelperClient>(self, helper == QLatin1String("pkexec") ? self
                                                                                             : "/nonexistent/pkexec");
        Platforms platforms = fakes->platforms();
        if (helper != QLatin1String("none"))
            platforms.helper = helperClient.get();
        w = fx->makeWindow(platforms);
        w->show();

        disc->v4 = {FakeDisconnectPlatform::row("10.0.0.5", 50000, "203.0.113.7", 443, 100)};
        disc->owners = {{77, {100}}};
        procs->list = {{77, 1, "app"}};
        procs->paths = {{77, QStringLiteral("/opt/app/bin/app")}};
        if (refused) {
            disc->refused = {50000};
            disc->socketsError = EACCES;
            procs->failKill = {77};
        }
        const bool kill = command == &TFrmLinkwatchT::KillProcessClick;
        // The table knows the connection as the row's process's, so the cut asks nothing.
        conns->tables[EndpointTable::Tcp4] = {FakeConnPlatform::endpoint("10.0.0.5", 50000, "203.0.113.7", 443, 5, 77)};
        conns->tables[EndpointTable::Tcp4][0].socketId = 100;
        conns->paths = {{77, "/opt/app/bin/app"}};
        w->doIpConnUpdateClick();
        if (kill)
            seam->nextAnswers = {MsgAnswer::Yes};
        Grid(w)->setCurrentIndex(Model(w)->index(0, 0));
        QCOMPARE(Model(w)->text(0, 4), QStringLiteral("77:app"));
        run(command);
        QStringList expected;
        if (kill)
            expected << QStringLiteral("Are you sure you want to terminate process 77 (program app, user unknown)?");
        if (!pointer.isEmpty())
            expected << pointer;
        QCOMPARE(seam->messageTexts(), expected);
        QCOMPARE(disc->destroyed.size(), size_t(!refused && !kill));
    }
};

QTEST_MAIN(TestProcessActions)
#include "tst_processactions.moc"
