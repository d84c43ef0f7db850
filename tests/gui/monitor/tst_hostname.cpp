// "Get Host Name": the selected row's remote host name in status-bar panel 1, at once from the cache or
// later from the look-up, through a fake resolver.
#include "MonitorTableModel.h"
#include "TAsyncDnsLookup.h"
#include "TDomainNameCache.h"
#include "TFrmLinkwatchT.h"
#include "fakes/FakeResolver.h"
#include "gui/WindowFixture.h"

#include <QTableView>
#include <QtTest>

class TestHostName : public QObject
{
    Q_OBJECT

private:
    std::optional<WindowFixture> fx;
    FakeSeam* seam = nullptr;
    FakeClock* clock = nullptr;
    std::shared_ptr<FakeResolver> resolver;
    std::shared_ptr<TAsyncDnsLookup> pool;
    TFrmLinkwatchT* w = nullptr;

    int addRow(const QString& remote)
    {
        Model(w)->appendRow({QStringLiteral("TCP"), QStringLiteral("10.0.0.5:50000"), remote,
                                        QStringLiteral("established"), QStringLiteral("100:app"), QString()});
        return Model(w)->recordCount() - 1;
    }
    void getHostName(int row)
    {
        Grid(w)->setCurrentIndex(Model(w)->index(row, 0));
        Part<QAction>(w, "GetHostName")->trigger();
    }
    QString panel() const { return w->statusPanelText(1); }

private slots:
    void init()
    {
        fx.emplace();
        seam = &fx->seam;
        clock = &fx->clock;
        resolver = std::make_shared<FakeResolver>();
        pool = std::make_shared<TAsyncDnsLookup>(resolver, 4);
        w = fx->makeWindow();
        QVERIFY(Part<TDomainNameCache>(w, "DomainNameCache1"));
        QCOMPARE(Part<TDomainNameCache>(w, "DomainNameCache1")->parent(), w);
        Part<TDomainNameCache>(w, "DomainNameCache1")->setLookupPool(pool);
        w->show();
    }
    void cleanup()
    {
        resolver->releaseAll();
        fx->window.reset();
        pool.reset();
        resolver.reset();
        fx.reset();
    }

    void newAddressShowsNameLaterThenAtOnce_data()
    {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("address");
        QTest::newRow("IPv4") << "192.0.2.1:https"
                              << "192.0.2.1";
        QTest::newRow("IPv6") << "2001:db8::1:443"
                              << "2001:db8::1";
    }
    void newAddressShowsNameLaterThenAtOnce()
    {
        QFETCH(QString, remote);
        QFETCH(QString, address);
        resolver->setAnswer(address, {"far.example"});
        resolver->hold(address);
        const int row = addRow(remote);
        w->setStatusPanelText(1, QStringLiteral("old text"));
        getHostName(row);
        QCOMPARE(w->selectedRow().address, address);
        QCOMPARE(w->remoteHost(), address);
        QCOMPARE(panel(), QString());
        resolver->release(address);
        QTRY_COMPARE(panel(), QStringLiteral("far.example"));
        QCOMPARE(w->remoteHostCallBack(), QStringLiteral("far.example"));

        // Cached: shown at once, no late report, no second look-up.
        const int reports = w->hostNameReports();
        getHostName(row);
        QCOMPARE(w->remoteHost(), QStringLiteral("far.example"));
        QCOMPARE(panel(), QStringLiteral("far.example"));
        QTest::qWait(50);
        QCOMPARE(w->hostNameReports(), reports);
        QCOMPARE(resolver->calls(), 1);
    }

    void severalNamesLateThenFirstOnly()
    {
        resolver->setAnswer("192.0.2.2", {"a.example", "b.example"});
        const int row = addRow(QStringLiteral("192.0.2.2:ssh"));
        getHostName(row);
        QTRY_COMPARE(panel(), QStringLiteral("a.example | b.example"));
        getHostName(row);
        QCOMPARE(panel(), QStringLiteral("a.example"));
    }

    void addressWithoutNameLeavesPanelEmpty()
    {
        resolver->setAnswer("192.0.2.3", {"192.0.2.3"});
        const int row = addRow(QStringLiteral("192.0.2.3:80"));
        getHostName(row);
        QTRY_COMPARE(w->remoteHostCallBack(), QStringLiteral("192.0.2.3"));
        QCOMPARE(panel(), QString());
        getHostName(row);
        QCOMPARE(panel(), QString());
    }

    void failureShowsNoResponseAndStaysQuietWithinTheHour()
    {
        resolver->holdAll();
        const int row = addRow(QStringLiteral("192.0.2.4:80"));
        getHostName(row);
        QTRY_COMPARE(resolver->running(), 1);
        clock->advance(5000);
        Part<TDomainNameCache>(w, "DomainNameCache1")->FMaintTimerTimer();
        QCOMPARE(panel(), QStringLiteral("No Response"));
        resolver->releaseAll();
        QTest::qWait(50);
        QCOMPARE(panel(), QStringLiteral("No Response"));

        clock->advance(60'000);
        const int reports = w->hostNameReports();
        getHostName(row);
        QTest::qWait(50);
        QCOMPARE(panel(), QString());
        QCOMPARE(w->hostNameReports(), reports);
        QCOMPARE(resolver->calls(), 1);
    }

    void lateAnswerOfAnEarlierRowIsNotShown()
    {
        resolver->setAnswer("192.0.2.5", {"first.example"});
        resolver->setAnswer("192.0.2.6", {"second.example"});
        resolver->hold("192.0.2.5");
        resolver->hold("192.0.2.6");
        const int first = addRow(QStringLiteral("192.0.2.5:80"));
        const int second = addRow(QStringLiteral("192.0.2.6:80"));
        getHostName(first);
        getHostName(second);
        resolver->release("192.0.2.5");
        QTRY_COMPARE(w->remoteHostCallBack(), QStringLiteral("first.example"));
        QCOMPARE(panel(), QString());
        resolver->release("192.0.2.6");
        QTRY_COMPARE(panel(), QStringLiteral("second.example"));
    }

    void refusedAddressesGiveNothing_data()
    {
        QTest::addColumn<QString>("remote");
        QTest::newRow("any address") << "0.0.0.0:0";
        QTest::newRow("not numeric") << "some.host:80";
    }
    void refusedAddressesGiveNothing()
    {
        QFETCH(QString, remote);
        const int row = addRow(remote);
        w->setStatusPanelText(1, QStringLiteral("old text"));
        getHostName(row);
        QTest::qWait(50);
        QCOMPARE(panel(), QString());
        QCOMPARE(w->remoteHostCallBack(), QString());
        QCOMPARE(resolver->calls(), 0);
    }

    void moreThanFiveLookupsStillArrive()
    {
        resolver->holdAll();
        QList<int> rows;
        for (int i = 10; i < 17; ++i)
            rows << addRow(QStringLiteral("192.0.2.%1:80").arg(i));
        for (int row : rows)
            getHostName(row);
        QCOMPARE(Part<TDomainNameCache>(w, "DomainNameCache1")->PendingLookups(), 7);
        resolver->releaseAll();
        QTRY_COMPARE(panel(), QStringLiteral("host-192-0-2-16.example"));
        QTRY_COMPARE(Part<TDomainNameCache>(w, "DomainNameCache1")->PendingLookups(), 0);
        QCOMPARE(resolver->calls(), 7);
    }

    void noRowDoesNothing()
    {
        w->setStatusPanelText(1, QStringLiteral("kept"));
        Part<QAction>(w, "GetHostName")->trigger();
        QCOMPARE(panel(), QStringLiteral("kept"));
    }
};

QTEST_MAIN(TestHostName)
#include "tst_hostname.moc"
