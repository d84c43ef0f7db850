// The row diagnostics in the window: ping and traceroute over a scripted engine, geolocation against a local
// HTTP server, the DNS record query over a scripted DNS engine, and the result window's two modes.
#include "MonitorTableModel.h"
#include "TFrmLinkwatchT.h"
#include "TFrmResultT.h"
#include "diag/LocalHttpServer.h"
#include "fakes/FakeDnsProbe.h"
#include "fakes/FakeProbePlatform.h"
#include "gui/WindowFixture.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

class TestDiagActions : public QObject
{
    Q_OBJECT

private:
    std::optional<WindowFixture> fx;
    FakeSeam* seam = nullptr;
    FakePlatforms* fakes = nullptr;
    FakeClock* clock = nullptr;
    std::unique_ptr<FakeProbePlatform> probes;
    std::unique_ptr<FakeDnsProbe> dns;
    std::unique_ptr<LocalHttpServer> geo;
    TFrmLinkwatchT* w = nullptr;

    void selectRemote(const QString& remote)
    {
        Model(w)->appendRow({QStringLiteral("TCP"), QStringLiteral("10.0.0.5:50000"), remote,
                                        QStringLiteral("established"), QStringLiteral("77:app"), QString()});
        Grid(w)->setCurrentIndex(Model(w)->index(Model(w)->recordCount() - 1, 0));
    }
    QStringList memoLines() const { return Part<TFrmResultT>(w, "FrmResultT")->Memo->toPlainText().split(QLatin1Char('\n')); }
    QColor memoBackground() const { return Part<TFrmResultT>(w, "FrmResultT")->Memo->palette().color(QPalette::Base); }
    QStringList dnsRows() const
    {
        QStringList out;
        for (const DnsRecordTable::Row& r : Part<TFrmResultT>(w, "FrmResultT")->DNS->rows())
            out << QStringLiteral("%1|%2|%3|%4")
                       .arg(r.id ? QString::number(*r.id) : QString(), r.type, r.field, r.value);
        return out;
    }
    void pingFourTimes(const QString& source)
    {
        for (int i = 0; i < 5; ++i)
            probes->echoes << FakeProbePlatform::reply(10 + i, source);
    }
    void answerGeo(const QByteArray& body) { geo->response = LocalHttpServer::answer(body); }

private slots:
    void init()
    {
        fx.emplace();
        seam = &fx->seam;
        clock = &fx->clock;
        probes = std::make_unique<FakeProbePlatform>();
        dns = std::make_unique<FakeDnsProbe>();
        geo = std::make_unique<LocalHttpServer>();
        qputenv("LINKWATCH_GEO_HOST", geo->hostAndPort());
        fakes = &fx->fakes;
        Platforms platforms = fakes->platforms();
        platforms.probes = probes.get();
        platforms.dns = dns.get();
        w = fx->makeWindow(platforms);
        w->show();
    }
    void cleanup()
    {
        fx->window.reset();
        qunsetenv("LINKWATCH_GEO_HOST");
        geo.reset();
        dns.reset();
        probes.reset();
        fx.reset();
    }

    void pingFillsTheTextModeForBothFamilies_data()
    {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("host");
        QTest::newRow("IPv4") << QStringLiteral("192.0.2.7:https") << QStringLiteral("192.0.2.7");
        QTest::newRow("IPv6") << QStringLiteral("2001:db8::7:https") << QStringLiteral("2001:db8::7");
    }
    void pingFillsTheTextModeForBothFamilies()
    {
        QFETCH(QString, remote);
        QFETCH(QString, host);
        selectRemote(remote);
        pingFourTimes(host);
        Part<QAction>(w, "Ping")->trigger();
        TFrmResultT* r = Part<TFrmResultT>(w, "FrmResultT");
        QVERIFY(r->isVisible());
        QCOMPARE(r->windowTitle(), QStringLiteral("Ping ") + host);
        QVERIFY(r->Memo->isVisible());
        QVERIFY(!r->DBGrid->isVisible());
        QVERIFY(!r->SBGoogleMaps->isVisible());
        QCOMPARE(memoBackground(), QColor(Qt::black));
        QCOMPARE(r->Memo->palette().color(QPalette::Text), QColor(Qt::white));
        const QStringList lines = memoLines();
        QCOMPARE(lines.size(), 13);
        QCOMPARE(lines[0], QStringLiteral("Ping ") + host);
        QCOMPARE(lines[3], QStringLiteral("Reply from %1: bytes=32 time=11").arg(host));
        QCOMPARE(lines[12], QStringLiteral("    Minimum = 11ms, Maximum = 14ms, Average = 12ms"));
        QCOMPARE(probes->resolved, QStringList(5, host));
        QVERIFY(probes->idleCalls > 0); // the window's painting hook ran during the waits
        QVERIFY(seam->messages.isEmpty());
    }

    void traceListsHopsBetweenHeaderAndFooter()
    {
        selectRemote(QStringLiteral("192.0.2.9:ssh"));
        probes->hops = {{QStringLiteral("192.0.2.1"), 1}, {QString(), -1}, {QStringLiteral("192.0.2.9"), 12}};
        Part<QAction>(w, "Traceroute")->trigger();
        QCOMPARE(Part<TFrmResultT>(w, "FrmResultT")->windowTitle(), QStringLiteral("Traceroute 192.0.2.9"));
        QCOMPARE(
            memoLines(),
            (QStringList{QStringLiteral("Tracing route to 192.0.2.9"), QStringLiteral("over a maximum of 30 hops:"),
                         QString(), QStringLiteral("1       1 ms   192.0.2.1"), QStringLiteral("2       * ms   "),
                         QStringLiteral("3       12 ms   192.0.2.9"), QString(), QStringLiteral("Trace complete.")}));
        QCOMPARE(memoBackground(), QColor(Qt::black));
    }

    void rowWithoutRemoteAddressDoesNothing()
    {
        selectRemote(QStringLiteral("*"));
        Part<QAction>(w, "Ping")->trigger();
        Part<QAction>(w, "Traceroute")->trigger();
        Part<QAction>(w, "Geolocation")->trigger();
        QVERIFY(!Part<TFrmResultT>(w, "FrmResultT")->isVisible());
        QVERIFY(probes->resolved.isEmpty());
        QVERIFY(geo->requests.isEmpty());
    }

    void geolocationShowsTheAnswerAndTheMapLink()
    {
        selectRemote(QStringLiteral("192.0.2.7:https"));
        answerGeo(
            "{\"status\":\"success\",\"country\":\"France\",\"regionName\":\"\\u00cele-de-France\",\"city\":\"Paris\","
            "\"isp\":\"ISP\",\"org\":\"Org\",\"as\":\"AS3215 Orange\",\"lat\":48.8566,\"lon\":2.35220}");
        Part<QAction>(w, "Geolocation")->trigger();
        TFrmResultT* r = Part<TFrmResultT>(w, "FrmResultT");
        QVERIFY(seam->messages.isEmpty());
        QCOMPARE(r->windowTitle(), QStringLiteral("Geolocation IP Address 192.0.2.7"));
        QCOMPARE(memoLines(),
                 (QStringList{QStringLiteral("Geolocation IP Address 192.0.2.7"), QString(),
                              QStringLiteral("Country: France"), QStringLiteral("Region: Île-de-France"),
                              QStringLiteral("City: Paris"), QStringLiteral("ISP: ISP"), QStringLiteral("Org: Org"),
                              QStringLiteral("ASN: AS3215 Orange"), QStringLiteral("Timezone: "),
                              QStringLiteral("Lat: 48.8566"), QStringLiteral("Lon: 2.35220")}));
        QCOMPARE(memoBackground(), QColor(Qt::white));
        QVERIFY(r->SBGoogleMaps->isVisible());
        QCOMPARE(r->Lat, 48.8566);
        QCOMPARE(r->Lon, 2.3522);
        QTest::mouseClick(r->SBGoogleMaps, Qt::LeftButton);
        QCOMPARE(seam->openedUrls, QList<QUrl>{QUrl(QStringLiteral("https://www.google.com/maps?q=48.86,2.35"))});
    }

    void geolocationFailuresLeaveTheWindowAlone_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("fail status") << QByteArray("{\"status\":\"fail\",\"message\":\"private range\"}")
                                     << int(MsgKind::Information)
                                     << QStringLiteral("Geolocation IP error: private range");
        QTest::newRow("HTML page") << QByteArray("<html>busy</html>") << int(MsgKind::Error)
                                   << QStringLiteral("Invalid JSON returned: <html>busy</html>");
    }
    void geolocationFailuresLeaveTheWindowAlone()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        QFETCH(QString, message);
        selectRemote(QStringLiteral("10.1.1.1:http"));
        pingFourTimes(QStringLiteral("10.1.1.1"));
        Part<QAction>(w, "Ping")->trigger();
        const QString pingText = Part<TFrmResultT>(w, "FrmResultT")->Memo->toPlainText();
        answerGeo(body);
        Part<QAction>(w, "Geolocation")->trigger();
        QCOMPARE(seam->messages.size(), 1);
        QCOMPARE(int(seam->messages[0].first), kind);
        QCOMPARE(seam->messages[0].second, message);
        QCOMPARE(Part<TFrmResultT>(w, "FrmResultT")->Memo->toPlainText(), pingText);
        QCOMPARE(Part<TFrmResultT>(w, "FrmResultT")->windowTitle(), QStringLiteral("Ping 10.1.1.1"));
    }

    // An answer whose place the map cannot show is refused whole: the window keeps the text and the place it
    // shows, so the map never opens at a place other than the one on screen.
    void badAnswerLeavesTheShownPlace_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("latitude no number") << QByteArray(R"({"status":"success","lat":"abc","lon":2})")
                                            << QStringLiteral("\"abc\" is not a valid coordinate");
        QTest::newRow("longitude no number") << QByteArray(R"({"status":"success","lat":-33.8,"lon":"east"})")
                                             << QStringLiteral("\"east\" is not a valid coordinate");
        QTest::newRow("latitude 91") << QByteArray(R"({"status":"success","lat":91,"lon":2})")
                                     << QStringLiteral("\"91\" is not a valid latitude");
        QTest::newRow("longitude -181") << QByteArray(R"({"status":"success","lat":1,"lon":-181})")
                                        << QStringLiteral("\"-181\" is not a valid longitude");
        QTest::newRow("NUL in a page") << QByteArray("<p>a\0b</p>", 10)
                                       << QStringLiteral("Invalid JSON returned: <p>a b</p>");
    }
    void badAnswerLeavesTheShownPlace()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        TFrmResultT* r = Part<TFrmResultT>(w, "FrmResultT");
        // Text mode without a place yet: the map stays off.
        r->showTextMode(QStringLiteral("Geolocation"), MemoColours::BlackOnWhite, true);
        QVERIFY(r->SBGoogleMaps->isVisible());
        QVERIFY(!r->SBGoogleMaps->isEnabled());
        r->SBGoogleMapsClick();
        QVERIFY(seam->openedUrls.isEmpty());

        selectRemote(QStringLiteral("192.0.2.7:https"));
        answerGeo(R"({"status":"success","city":"Here","lat":1.5,"lon":2.5})");
        Part<QAction>(w, "Geolocation")->trigger();
        QVERIFY(r->SBGoogleMaps->isEnabled());
        const QStringList shown = memoLines();
        answerGeo(body);
        Part<QAction>(w, "Geolocation")->trigger();
        QCOMPARE(seam->messageTexts(), QStringList{message});
        QCOMPARE(memoLines(), shown);
        QTest::mouseClick(r->SBGoogleMaps, Qt::LeftButton);
        QCOMPARE(seam->openedUrls, QList<QUrl>{QUrl(QStringLiteral("https://www.google.com/maps?q=1.50,2.50"))});
    }

    void modesSwitchAndClosingOnlyHides()
    {
        selectRemote(QStringLiteral("192.0.2.7:https"));
        answerGeo("{\"status\":\"success\",\"lat\":1,\"lon\":2}");
        Part<QAction>(w, "Geolocation")->trigger();
        pingFourTimes(QStringLiteral("192.0.2.7"));
        Part<QAction>(w, "Ping")->trigger();
        TFrmResultT* r = Part<TFrmResultT>(w, "FrmResultT");
        QCOMPARE(QAccessible::queryAccessibleInterface(r)->role(), QAccessible::Window);
        // Shift+F10 opens the transcript's menu, as the Menu key does.
        r->Memo->setFocus();
        QTest::keyClick(r->Memo, Qt::Key_F10, Qt::ShiftModifier);
        QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
        QApplication::activePopupWidget()->close();
        QCOMPARE(memoBackground(), QColor(Qt::black));
        QVERIFY(!r->SBGoogleMaps->isVisible());
        QVERIFY(!memoLines().contains(QStringLiteral("Lat: 1")));

        w->setStatusPanelText(1, QStringLiteral("example.test"));
        dns->answers[0] = {
            0, {{QStringLiteral("A"), {{QStringLiteral("Address"), QStringLiteral("192.0.2.7")}}}}, 0, {}};
        Part<QAction>(w, "DnsRecordQuery")->trigger();
        QVERIFY(r->DBGrid->isVisible());
        QVERIFY(!r->Memo->isVisible());
        QVERIFY(r->Memo->toPlainText().startsWith(QStringLiteral("Ping 192.0.2.7"))); // kept, unseen
        QCOMPARE(dnsRows(), QStringList{QStringLiteral("100|A|Address|192.0.2.7")});

        QTest::mouseClick(r->SBExit, Qt::LeftButton);
        QVERIFY(!r->isVisible());
        QCOMPARE(r->DNS->rows().size(), size_t(1));
        probes->hops = {{QStringLiteral("192.0.2.7"), 3}};
        Part<QAction>(w, "Traceroute")->trigger();
        QVERIFY(r->isVisible());
        QVERIFY(r->Memo->isVisible() && !r->DBGrid->isVisible());
        QCOMPARE(memoLines().first(), QStringLiteral("Tracing route to 192.0.2.7"));
        QTest::keyClick(r, Qt::Key_Escape);
        QVERIFY(!r->isVisible());
    }

    void dnsQueryLists21AnswersInOrder()
    {
        w->setStatusPanelText(1, QStringLiteral(" example.test"));
        for (int code = 0; code <= 20; ++code)
            dns->answers[code].status = 3; // every answer an error status
        dns->answers[6] = {0,
                           {{QStringLiteral("MX"),
                             {{QStringLiteral("Preference"), QStringLiteral("10")},
                              {QStringLiteral("Exchange"), QStringLiteral("mail.example.test.")},
                              {QStringLiteral("TTL"), QStringLiteral("300")}}},
                            {QStringLiteral("EMPTY"), {}}},
                           0,
                           {}};
        const QString longValue(250, QLatin1Char('x'));
        dns->answers[7] = {0, {{QStringLiteral("TXT"), {{QStringLiteral("Text"), longValue}}}}, 0, {}};
        Part<QAction>(w, "DnsRecordQuery")->trigger();
        QVERIFY(seam->messages.isEmpty());
        QCOMPARE(dns->DNSServer(), QStringLiteral("8.8.8.8"));
        QCOMPARE(Part<TFrmResultT>(w, "FrmResultT")->windowTitle(), QStringLiteral("DNS Record Query  example.test"));
        QCOMPARE(dns->queries.size(), 21);
        QCOMPARE(dns->queries.first(), QStringLiteral("0  example.test")); // the panel text as it stands
        const QStringList rows = dnsRows();
        QCOMPARE(rows.size(), 19 + 3 + 1);
        QCOMPARE(rows[0], QStringLiteral("100|-|N/A|N/A"));
        QCOMPARE(rows[6], QStringLiteral("106|MX|Preference|10"));
        QCOMPARE(rows[7], QStringLiteral("||Exchange|mail.example.test."));
        QCOMPARE(rows[8], QStringLiteral("||TTL|300"));
        QCOMPARE(rows[9], QStringLiteral("107|TXT|Text|") + longValue);
        QCOMPARE(rows.last(), QStringLiteral("120|-|N/A|N/A"));

        // A second batch replaces the first.
        dns->answers.clear();
        Part<QAction>(w, "DnsRecordQuery")->trigger();
        QVERIFY(dnsRows().isEmpty());
        QCOMPARE(dns->queries.size(), 42);
    }

    void dnsEngineErrorStopsTheBatchAndKeepsTheRows()
    {
        w->setStatusPanelText(1, QStringLiteral("example.test"));
        dns->answers[0] = {
            0, {{QStringLiteral("A"), {{QStringLiteral("Address"), QStringLiteral("192.0.2.1")}}}}, 0, {}};
        dns->answers[1].status = 2;
        dns->answers[2] = {0, {}, 110, QStringLiteral("No answer from 8.8.8.8 in time")};
        Part<QAction>(w, "DnsRecordQuery")->trigger();
        QCOMPARE(seam->messages.size(), 1);
        QCOMPARE(seam->messages[0].first, MsgKind::Error);
        QCOMPARE(seam->messages[0].second, QStringLiteral("110: No answer from 8.8.8.8 in time"));
        QCOMPARE(dns->queries.size(), 3);
        QCOMPARE(dnsRows(), (QStringList{QStringLiteral("100|A|Address|192.0.2.1"), QStringLiteral("101|-|N/A|N/A")}));
    }

    void dnsQueryNeedsAName()
    {
        for (const QString& panel : {QString(), QStringLiteral(" \t ")}) {
            w->setStatusPanelText(1, panel);
            Part<QAction>(w, "DnsRecordQuery")->trigger();
        }
        QVERIFY(dns->queries.isEmpty());
        QVERIFY(!Part<TFrmResultT>(w, "FrmResultT")->isVisible());
    }

    void commandsNeedTheirEngines()
    {
        TFrmLinkwatchT bare(*seam, fakes->platforms(), *clock);
        QVERIFY(!Part<QAction>(&bare, "Ping")->isEnabled() && !Part<QAction>(&bare, "Traceroute")->isEnabled() && !Part<QAction>(&bare, "DnsRecordQuery")->isEnabled());
        QVERIFY(Part<QAction>(&bare, "Geolocation")->isEnabled()); // the geolocation needs no engine
        QVERIFY(Part<QAction>(w, "Ping")->isEnabled() && Part<QAction>(w, "Traceroute")->isEnabled() && Part<QAction>(w, "DnsRecordQuery")->isEnabled());
    }
};

QTEST_MAIN(TestDiagActions)
#include "tst_diagactions.moc"
