// The whois window with the seam, a temporary data folder and settings folder, and whois servers on
// loopback addresses: history, suggestions, the permission, saving the transcript, the row command.
#include "MonitorTableModel.h"
#include "TAsyncDnsLookup.h"
#include "TFrmLinkwatchT.h"
#include "TWhoisCli.h"
#include "TWhoisForm.h"
#include "diag/LocalHttpServer.h"
#include "whois/WhoisTestServers.h"
#include "gui/WindowFixture.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

class TestWhoisForm : public QObject
{
    Q_OBJECT

private:
    std::optional<WindowFixture> fx;
    QTemporaryDir* dir = nullptr; ///< the home, where the history database lives
    FakeSeam* seam = nullptr;
    std::shared_ptr<LoopbackResolver> resolver;
    std::shared_ptr<TAsyncDnsLookup> pool;
    LoopbackWhoisServers net;

    TWhoisForm* newForm(const QStringList& arguments = {})
    {
        auto* f = new TWhoisForm(*seam, pool, nullptr, arguments);
        f->WhoisCli1->setPort(net.port());
        return f;
    }
    static void setPermission(const QVariant& value)
    {
        QSettings s(QStringLiteral("Brindle Software"), QStringLiteral("whois"));
        if (value.isValid())
            s.setValue(QStringLiteral("SaveHistory"), value);
        else
            s.remove(QStringLiteral("SaveHistory"));
    }
    static QVariant permission()
    {
        return QSettings(QStringLiteral("Brindle Software"), QStringLiteral("whois")).value("SaveHistory");
    }
    QStringList storedHistory() const
    {
        QStringList hosts;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
            db.setDatabaseName(dir->filePath(QStringLiteral("whois.db3")));
            if (db.open()) {
                QSqlQuery q(db);
                q.exec(QStringLiteral("select HOST from whoishistory order by rowid"));
                while (q.next())
                    hosts << q.value(0).toString();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
        return hosts;
    }
    static void query(TWhoisForm* f, const QString& text)
    {
        f->QueryEdit->setText(text);
        f->SBQueryClick();
        QTRY_VERIFY(f->SBQuery->isEnabled());
    }
    static QStringList suggestions(TWhoisForm* f)
    {
        QStringList out;
        for (int i = 0; i < f->ListBox1->count(); ++i)
            out << f->ListBox1->item(i)->text();
        return out;
    }

private slots:
    void initTestCase()
    {
        qunsetenv("LINKWATCH_WHOIS_CONNECT");
    }
    void init()
    {
        fx.emplace();
        dir = &fx->home;
        QVERIFY(dir->isValid());
        seam = &fx->seam;
        resolver = std::make_shared<LoopbackResolver>();
        pool = std::make_shared<TAsyncDnsLookup>(resolver, 2);
        QVERIFY(net.start(2));
        QFile::remove(dir->filePath(QStringLiteral("whois.db3")));
        setPermission(QVariant());
    }
    void cleanup()
    {
        net.servers.clear();
        pool.reset();
        fx.reset();
    }

    void historyStoredOnceAndSuggestedInAnyCase()
    {
        setPermission(1);
        std::unique_ptr<TWhoisForm> f(newForm());
        QVERIFY(f->SaveHostHistory);
        QVERIFY(f->CBSaveHostHistory->isChecked());
        query(f.get(), QStringLiteral("Example.org"));
        query(f.get(), QStringLiteral("Example.org"));
        query(f.get(), QStringLiteral("EXAMPLE.ORG"));
        query(f.get(), QStringLiteral("another.example"));
        QCOMPARE(f->HistoryList, (QStringList{"Example.org", "another.example"}));
        QCOMPARE(storedHistory(), (QStringList{"Example.org", "another.example"}));

        f->QueryEdit->setText(QStringLiteral(" exA"));
        QCOMPARE(suggestions(f.get()), QStringList{"Example.org"});
        QVERIFY(!f->ListBox1->isHidden());
        f->QueryEdit->setText(QStringLiteral("zz"));
        QVERIFY(f->ListBox1->isHidden());
        f->QueryEdit->setText(QStringLiteral("e"));
        QCOMPARE(suggestions(f.get()), QStringList{"Example.org"});
        f->QueryEdit->setText(QString());
        QVERIFY(f->ListBox1->isHidden());

        // Picking a suggestion fills the field without asking.
        f->QueryEdit->setText(QStringLiteral("AN"));
        f->ListBox1->setCurrentRow(0);
        const QString memo = f->DisplayMemo->toPlainText();
        f->ListBox1Click();
        QCOMPARE(f->QueryEdit->text(), QStringLiteral("another.example"));
        QCOMPARE(f->QueryEdit->cursorPosition(), 15);
        QVERIFY(f->ListBox1->isHidden());
        QCOMPARE(f->DisplayMemo->toPlainText(), memo);

        // A new window loads the stored texts; clearing empties the file and what the window suggests, also
        // the suggestions on show.
        std::unique_ptr<TWhoisForm> g(newForm());
        QCOMPARE(g->HistoryList, (QStringList{"Example.org", "another.example"}));
        g->QueryEdit->setText(QStringLiteral("ex"));
        QCOMPARE(suggestions(g.get()), QStringList{"Example.org"});
        g->sbClearHostHistory->click();
        QCOMPARE(storedHistory(), QStringList());
        QCOMPARE(g->HistoryList, QStringList());
        QVERIFY(g->ListBox1->isHidden());
        g->QueryEdit->setText(QStringLiteral("e"));
        QCOMPARE(suggestions(g.get()), QStringList());
        QVERIFY(g->ListBox1->isHidden());
        QVERIFY(seam->messages.isEmpty());
    }

    void permissionReadWithoutWritingAndSwitchedOnLater()
    {
        {
            setPermission(1);
            std::unique_ptr<TWhoisForm> f(newForm());
            query(f.get(), QStringLiteral("old.example"));
        }
        setPermission(QVariant());
        std::unique_ptr<TWhoisForm> f(newForm());
        QVERIFY(!f->SaveHostHistory);
        QVERIFY(!f->CBSaveHostHistory->isChecked());
        QVERIFY(!permission().isValid());
        QCOMPARE(f->HistoryList, QStringList());
        query(f.get(), QStringLiteral("a.example"));

        f->CBSaveHostHistory->click();
        QCOMPARE(permission().toInt(), 1);
        QVERIFY(f->SaveHostHistory);
        f->QueryEdit->setText(QStringLiteral("o"));
        QVERIFY(f->ListBox1->isHidden());            // stored texts wait for the next window
        query(f.get(), QStringLiteral("A.example")); // a case variant of a text of this window: not stored
        query(f.get(), QStringLiteral("b.example"));
        QCOMPARE(storedHistory(), (QStringList{"old.example", "b.example"}));

        f->CBSaveHostHistory->click();
        QCOMPARE(permission().toInt(), 0);
        std::unique_ptr<TWhoisForm> g(newForm());
        QVERIFY(!g->CBSaveHostHistory->isChecked());
    }

    // The client completes inside the Query action; the transcript keeps the order of a query's lines all the same.
    void invalidQueryThenSaveToFile()
    {
        std::unique_ptr<TWhoisForm> f(newForm());
        f->S1->trigger();
        QVERIFY(seam->fileDialogProposals.isEmpty());

        f->QueryEdit->setText(QStringLiteral(" wörd "));
        f->SBQueryClick();
        const QStringList lines{"Query initiated for wörd", "Invalid domain or IP address: wörd", "Query completed"};
        QCOMPARE(f->memoLines(), lines);
        QVERIFY(f->SBQuery->isEnabled());
        QVERIFY(!f->SBCancel->isEnabled());

        const QString target = dir->filePath(QStringLiteral("chosen"));
        seam->nextFileNames << target;
        f->S1->trigger();
        QCOMPARE(seam->fileDialogProposals.size(), 1);
        const QString proposed = seam->fileDialogProposals.first();
        QVERIFY2(proposed.startsWith(dir->filePath(QStringLiteral("Logs/ wörd _"))), qPrintable(proposed));
        QVERIFY(proposed.endsWith(QLatin1String(".log")));
        QVERIFY(QFileInfo(dir->filePath(QStringLiteral("Logs"))).isDir());
        QFile file(target + QStringLiteral(".log"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");

        // A query that is a web address or climbs folders still proposes a file in Logs/.
        for (const QString& text : {QStringLiteral("https://example.com/"), QStringLiteral("../../x")}) {
            f->QueryEdit->setText(text);
            f->S1->trigger();
            QCOMPARE(QFileInfo(seam->fileDialogProposals.last()).dir().path(), dir->filePath(QStringLiteral("Logs")));
        }

        f->C1->trigger();
        QCOMPARE(f->memoLines(), QStringList());
    }

    // A whois.db3 the history cannot use is named once, with the database's reason; queries go on without it.
    void damagedHistoryFileReportedOnce_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("schema");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not a database") << QByteArray(4096, 'z') << QString() << "file is not a database";
        QTest::newRow("another table of that name") << QByteArray() << "CREATE TABLE whoishistory (NAME TEXT)"
                                                    << "no such column: HOST";
    }
    void damagedHistoryFileReportedOnce()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, schema);
        QFETCH(QString, reason);
        const QString file = dir->filePath(QStringLiteral("whois.db3"));
        if (!content.isEmpty()) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        } else {
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("damage"));
                db.setDatabaseName(file);
                QVERIFY(db.open());
                QVERIFY(QSqlQuery(db).exec(schema));
            }
            QSqlDatabase::removeDatabase(QStringLiteral("damage"));
        }
        setPermission(1);
        std::unique_ptr<TWhoisForm> f(newForm());
        QVERIFY2(seam->messages.size() == 1, qPrintable(seam->messageTexts().join(QLatin1Char('|'))));
        QCOMPARE(seam->messages[0].first, MsgKind::Error);
        QVERIFY2(seam->messages[0].second.startsWith("The whois history \"" + file + "\" cannot be used: " + reason),
                 qPrintable(seam->messages[0].second));
        query(f.get(), QStringLiteral("first"));
        query(f.get(), QStringLiteral("second"));
        QCOMPARE(seam->messages.size(), 1);
        QCOMPARE(f->HistoryList, (QStringList{"first", "second"}));
        f->sbClearHostHistory->click();
        QCOMPARE(seam->messages.size(), 2);
        QCOMPARE(seam->messages[1], seam->messages[0]);
    }

    void serverListMethodAndSpecificServer()
    {
        resolver->set(QStringLiteral("whois.nic.fr"), net[0].address());
        net[0].chunks = {"domain: example.fr\n"};
        std::unique_ptr<TWhoisForm> f(newForm());
        f->show();
        QCOMPARE(f->HostEdit->count(), 233);
        QCOMPARE(f->HostEdit->itemText(0), QStringLiteral("whois.iana.org [Top Level Domains]"));
        QCOMPARE(f->HostEdit->itemText(2), QStringLiteral("whois.arin.net [IP Addresses]"));
        QCOMPARE(f->HostEdit->itemText(35), QStringLiteral("whois.centralnic.com [br.com Domains]"));
        QVERIFY(!f->HostEdit->isEnabled());
        QVERIFY(!f->LHostEdit->isEnabled());
        // Screen readers hear the drop-downs by their labels, their items as values.
        const std::pair<QComboBox*, QString> combos[] = {{f->CBMethod, "Method:"}, {f->HostEdit, "Whois Server:"}};
        for (const auto& [combo, label] : combos) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(combo);
            QCOMPARE(iface->text(QAccessible::Name), label);
            QCOMPARE(iface->text(QAccessible::Value), combo->currentText());
        }
        f->CBMethod->setCurrentIndex(1);
        f->CBMethodClick();
        QVERIFY(f->HostEdit->isEnabled());
        QVERIFY(f->LHostEdit->isEnabled());

        f->HostEdit->setCurrentIndex(f->HostEdit->findText(QStringLiteral("whois.nic.fr [fr Domains]")));
        query(f.get(), QStringLiteral("http://example.fr/"));
        QCOMPARE(f->memoLines(),
                 (QStringList{"Query initiated for example.fr", "Query started: example.fr to whois.nic.fr",
                              "domain: example.fr", "Query completed"}));
        QCOMPARE(net[0].queries, QStringList{"example.fr"});

        // A server typed by hand that refuses.
        resolver->set(QStringLiteral("whois.refused.example"), LoopbackWhoisServers::refusingAddress());
        f->HostEdit->setEditText(QStringLiteral("whois.refused.example"));
        query(f.get(), QStringLiteral("example.fr"));
        QCOMPARE(f->memoLines().mid(f->memoLines().size() - 2),
                 (QStringList{"No Whois service available", "Query completed"}));
    }

    // The answer names another server, as registry answers do: Abort keeps the answer and asks no one else.
    void abortShowsTheTextSoFar()
    {
        resolver->set(QStringLiteral("whois.nic.it"), net[0].address());
        resolver->set(QStringLiteral("whois.second.example"), net[1].address());
        net[0].chunks = {"Domain: example.it\nwhois: whois.second.example\nStatus: ok\n"};
        net[0].end = LoopbackWhoisServer::End::Hold;
        std::unique_ptr<TWhoisForm> f(newForm());
        f->QueryEdit->setText(QStringLiteral("example.it"));
        f->SBQueryClick();
        QVERIFY(!f->SBQuery->isEnabled());
        QVERIFY(f->SBCancel->isEnabled());
        QTRY_VERIFY(f->WhoisCli1->LastResp().endsWith(QLatin1String("Status: ok\n")));
        f->SBCancel->click();
        QVERIFY(f->SBQuery->isEnabled());
        QVERIFY(!f->SBCancel->isEnabled());
        QCOMPARE(f->memoLines(),
                 (QStringList{"Query initiated for example.it", "Query started: example.it to whois.nic.it",
                              "Domain: example.it", "whois: whois.second.example", "Status: ok", "Query completed"}));
        QTest::qWait(100);
        QCOMPARE(net[1].connections, 0);
        QCOMPARE(f->memoLines().size(), 6);
    }

    void programNamedWhoisAsksForItsArgument_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("asked");
        QTest::newRow("whois") << QStringList{"/usr/local/bin/whois", "word"} << true;
        QTest::newRow("whois.exe") << QStringList{"whois.exe", "word"} << false;
        QTest::newRow("other name") << QStringList{"/usr/bin/linkwatch", "word"} << false;
        QTest::newRow("no argument") << QStringList{"whois"} << false;
    }
    void programNamedWhoisAsksForItsArgument()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, asked);
        std::unique_ptr<TWhoisForm> f(newForm(arguments));
        f->show();
        QTest::qWait(50);
        QCOMPARE(f->QueryEdit->text(), asked ? QStringLiteral("word") : QStringLiteral("example.com"));
        QCOMPARE(f->DisplayMemo->toPlainText().contains(QLatin1String("Query initiated for word")), asked);
    }

    // The transcript scrolls sideways only when a line is wider than it.
    void sidewaysScrollBarOnlyForWideLines()
    {
        std::unique_ptr<TWhoisForm> f(newForm());
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        f->DisplayMemo->setPlainText(QStringLiteral("domain: example.org"));
        QTRY_VERIFY(!f->DisplayMemo->horizontalScrollBar()->isVisible());
        f->DisplayMemo->appendPlainText(QString(500, QLatin1Char('x')));
        QTRY_VERIFY(f->DisplayMemo->horizontalScrollBar()->isVisible());
    }

    // Geolocation and Map of the query text through the geolocation service (a local one here).
    void geolocationAndMap()
    {
        LocalHttpServer geo;
        qputenv("LINKWATCH_GEO_HOST", geo.hostAndPort());
        std::unique_ptr<TWhoisForm> f(newForm());
        f->QueryEdit->setText(QStringLiteral("example.au"));
        f->DisplayMemo->setPlainText(QStringLiteral("earlier transcript"));

        geo.response = LocalHttpServer::answer(R"({"status":"fail","message":"invalid query"})");
        f->SBGeoIP->click();
        QCOMPARE(seam->messages.size(), 1);
        QCOMPARE(seam->messages[0].first, MsgKind::Information);
        QCOMPARE(seam->messages[0].second, QStringLiteral("Geolocation error: invalid query"));
        QCOMPARE(f->memoLines(), QStringList{"earlier transcript"});
        QCOMPARE(f->HistoryList, QStringList{"example.au"});

        geo.response = LocalHttpServer::answer(
            R"({"status":"success","country":"Australia","regionName":"New South Wales","city":"Sydney",)"
            R"("isp":"Example ISP","org":"Example Org","as":"AS64500 Example","timezone":"Australia/Sydney",)"
            R"("lat":-33.8688,"lon":151.2093})");
        f->SBGeoIP->click();
        QCOMPARE(f->memoLines(),
                 (QStringList{"Geolocation: example.au", "", "Country: Australia", "Region: New South Wales",
                              "City: Sydney", "ISP: Example ISP", "Org: Example Org", "ASN: AS64500 Example",
                              "Timezone: Australia/Sydney", "Lat: -33.8688", "Lon: 151.2093"}));
        QVERIFY(geo.requests.last().startsWith("GET /json/example.au "));

        f->SBGoogleMaps->click();
        QCOMPARE(seam->openedUrls.size(), 1);
        QCOMPARE(seam->openedUrls[0].query(), QStringLiteral("q=-33.87,151.21"));
        QCOMPARE(f->memoLines().size(), 11);

        // An answer without a valid place is refused by both buttons; the transcript stays.
        const QStringList shown = f->memoLines();
        geo.response = LocalHttpServer::answer(R"({"status":"success","lat":"north","lon":1})");
        f->SBGoogleMaps->click();
        QCOMPARE(seam->messages.size(), 2);
        QCOMPARE(seam->messages[1].first, MsgKind::Error);
        QCOMPARE(seam->openedUrls.size(), 1);
        geo.response = LocalHttpServer::answer(R"({"status":"success","country":"X","lat":91,"lon":1})");
        f->SBGeoIP->click();
        QCOMPARE(seam->messages.size(), 3);
        QCOMPARE(seam->messages[2], std::make_pair(MsgKind::Error, QStringLiteral("\"91\" is not a valid latitude")));
        QCOMPARE(f->memoLines(), shown);
        qunsetenv("LINKWATCH_GEO_HOST");
    }

    // The row command asks at once, modally, about the row's address; LINKWATCH_WHOIS_CONNECT takes it to
    // the local server while the transcript names the registry.
    void rowCommandOpensTheWindowAndAsks()
    {
        net[0].chunks = {"NetRange: 192.0.2.0 - 192.0.2.255\nNetName: TEST-NET-1\n"};
        qputenv("LINKWATCH_WHOIS_CONNECT", "127.0.0.2:" + QByteArray::number(net.port()));
        TFrmLinkwatchT& w = *fx->makeWindow();
        w.show();
        Model(&w)->appendRow({QStringLiteral("TCP"), QStringLiteral("10.0.0.5:50000"),
                                       QStringLiteral("192.0.2.1:https"), QStringLiteral("established"),
                                       QStringLiteral("100:app"), QString()});
        Grid(&w)->setCurrentIndex(Model(&w)->index(0, 0));
        QVERIFY(Part<QAction>(&w, "Whois")->isEnabled());
        QStringList seen;
        bool modal = false;
        QTimer::singleShot(0, [&] {
            auto* f = qobject_cast<TWhoisForm*>(QApplication::activeModalWidget());
            if (!f)
                return;
            modal = f->isModal();
            QTRY_VERIFY(f->SBQuery->isEnabled());
            seen = f->memoLines();
            f->close();
        });
        Part<QAction>(&w, "Whois")->trigger();
        qunsetenv("LINKWATCH_WHOIS_CONNECT");
        QVERIFY(modal);
        QCOMPARE(seen, (QStringList{"Query initiated for 192.0.2.1", "Query started: 192.0.2.1 to whois.arin.net",
                                    "NetRange: 192.0.2.0 - 192.0.2.255", "NetName: TEST-NET-1", "Query completed"}));
        QCOMPARE(net[0].queries, QStringList{"192.0.2.1"});
        QCOMPARE(resolver->asked(), QStringList());
    }
};

QTEST_MAIN(TestWhoisForm)
#include "tst_whoisform.moc"
