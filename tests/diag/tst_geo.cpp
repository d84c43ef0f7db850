// The geolocation client against a local HTTP server, the raw value texts, coordinates and the map link.
#include "GeoIPLookup.h"
#include "LocalHttpServer.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

class GeoLookup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("LINKWATCH_GEO_HOST", server.hostAndPort());
        warnings().clear();
        m_previousHandler = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type != QtDebugMsg && type != QtInfoMsg)
                warnings() << text;
        });
    }
    void TearDown() override
    {
        qInstallMessageHandler(m_previousHandler);
        qunsetenv("LINKWATCH_GEO_HOST");
        // Every failure is the lookup's own message, never preceded by a warning of the network layer.
        EXPECT_EQ(warnings(), QStringList());
    }
    static QStringList& warnings()
    {
        static QStringList list;
        return list;
    }

    // The error text of a failing lookup; empty when it did not fail.
    QString failure(const QString& address)
    {
        try {
            GeoIPLookup(address);
        } catch (const GeoError& e) {
            return e.message();
        }
        return QString();
    }

    LocalHttpServer server;
    QtMessageHandler m_previousHandler = nullptr;
};

} // namespace

TEST_F(GeoLookup, SuccessKeepsNumbersAsWrittenAndDecodesTheCharset)
{
    server.response = LocalHttpServer::answer(
        "{\"status\":\"success\",\"country\":\"Schweiz\",\"city\":\"Z\xfcrich\",\"lat\":47.3769, \"lon\" : 8.5417000,"
        "\"as\":\"AS3303 Swisscom\",\"nested\":{\"lat\":1},\"offset\":-3600}",
        "application/json; charset=iso-8859-1");
    const GeoAnswer answer = GeoIPLookup(QStringLiteral("192.0.2.7"));
    EXPECT_EQ(answer.text(QStringLiteral("status")), QStringLiteral("success"));
    EXPECT_EQ(answer.text(QStringLiteral("city")), QStringLiteral("Zürich"));
    EXPECT_EQ(answer.text(QStringLiteral("lat")), QStringLiteral("47.3769"));
    EXPECT_EQ(answer.text(QStringLiteral("lon")), QStringLiteral("8.5417000"));
    EXPECT_EQ(answer.text(QStringLiteral("offset")), QStringLiteral("-3600"));
    EXPECT_EQ(answer.text(QStringLiteral("timezone")), QString()); // missing key
    EXPECT_DOUBLE_EQ(answer.lat, 47.3769);
    EXPECT_DOUBLE_EQ(answer.lon, 8.5417);
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_TRUE(server.requests[0].startsWith("GET /json/192.0.2.7 HTTP/1.1\r\n")) << server.requests[0].toStdString();
    EXPECT_TRUE(server.requests[0].contains("User-Agent: Corvid-Linkwatch\r\n"));
}

TEST_F(GeoLookup, AddressIsPercentEncodedIntoThePath)
{
    // An escaped NUL in a text is a blank, so the rest of the text is shown too.
    server.response = LocalHttpServer::answer("{\"status\":\"fail\",\"message\":\"invalid\\u0000query\"}");
    const GeoAnswer answer = GeoIPLookup(QStringLiteral("a b?c/d#e%"));
    EXPECT_EQ(answer.text(QStringLiteral("message")), QStringLiteral("invalid query"));
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_TRUE(server.requests[0].startsWith("GET /json/a%20b%3Fc%2Fd%23e%25 HTTP/1.1\r\n"))
        << server.requests[0].toStdString();
    GeoIPLookup(QStringLiteral("2001:db8::7"));
    ASSERT_EQ(server.requests.size(), 2);
    EXPECT_TRUE(server.requests[1].startsWith("GET /json/2001:db8::7 HTTP/1.1\r\n"))
        << server.requests[1].toStdString();
}

TEST_F(GeoLookup, FailuresRaiseTheirReason)
{
    const QByteArray page = "<html><body><h1>Service Unavailable</h1>\n<p>Try later.</p></body></html>";
    struct Case
    {
        const char* name;
        QByteArray response;
        QString expected; // the whole message, or its start when it ends with "*"
    };
    const QList<Case> cases = {
        {"HTML page", LocalHttpServer::answer(page, "text/html"),
         QStringLiteral("Invalid JSON returned: ") + QString::fromLatin1(page)},
        {"JSON that is no object", LocalHttpServer::answer("[1,2]"), QStringLiteral("Invalid JSON returned: [1,2]")},
        {"empty body", LocalHttpServer::answer(""), QStringLiteral("Invalid JSON returned: ")},
        {"error status", LocalHttpServer::answer("{}", "application/json", "429 Too Many Requests"),
         QStringLiteral("HTTP/1.1 429 Too Many Requests")},
        {"answer beyond 1 MiB", LocalHttpServer::answer("{\"status\":\"" + QByteArray(1 << 20, 'x') + "\"}"),
         QStringLiteral("The geolocation answer is too large")},
        // A NUL byte is a blank; the text after it stays.
        {"NUL in a page", LocalHttpServer::answer(QByteArray("<p>a\0b</p>", 10), "text/html"),
         QStringLiteral("Invalid JSON returned: <p>a b</p>")},
        // A place the map cannot show: the whole answer is refused.
        {"latitude 91", LocalHttpServer::answer(R"({"status":"success","lat":91,"lon":0})"),
         QStringLiteral("\"91\" is not a valid latitude")},
        {"longitude 181", LocalHttpServer::answer(R"({"status":"success","lat":0,"lon":181})"),
         QStringLiteral("\"181\" is not a valid longitude")},
        {"latitude no number", LocalHttpServer::answer(R"({"status":"success","lat":"abc","lon":1})"),
         QStringLiteral("\"abc\" is not a valid coordinate")},
        {"longitude missing", LocalHttpServer::answer(R"({"status":"success","lat":1})"),
         QStringLiteral("\"\" is not a valid coordinate")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.response = c.response;
        EXPECT_EQ(failure(QStringLiteral("192.0.2.7")), c.expected);
    }
}

TEST_F(GeoLookup, NoServiceAndSilentServiceEndWithErrors)
{
    {
        SCOPED_TRACE("nothing listens");
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        const quint16 port = closed.serverPort();
        closed.close();
        qputenv("LINKWATCH_GEO_HOST", "127.0.0.1:" + QByteArray::number(port));
        EXPECT_TRUE(failure(QStringLiteral("192.0.2.7")).contains(QStringLiteral("refused"), Qt::CaseInsensitive));
    }
    {
        SCOPED_TRACE("accepts and never answers");
        qputenv("LINKWATCH_GEO_HOST", server.hostAndPort());
        server.response.clear();
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(failure(QStringLiteral("192.0.2.7")), QStringLiteral("Read timed out"));
        EXPECT_GE(timer.elapsed(), 2900);
        EXPECT_LT(timer.elapsed(), 10000);
    }
}

TEST_F(GeoLookup, RedirectsAreErrorsAndLeadNowhere)
{
    // Another local server stands for the other host, and for a TLS server (a TLS hello is a connection too).
    LocalHttpServer elsewhere;
    elsewhere.response = LocalHttpServer::answer("{\"status\":\"success\",\"country\":\"Elsewhere\"}");
    const QByteArray other = elsewhere.hostAndPort();
    struct Case
    {
        const char* status;
        QByteArray location;
    };
    const QList<Case> cases = {
        {"302 Found", "http://" + other + "/json/192.0.2.7"},
        {"301 Moved Permanently", "https://" + other + "/json/192.0.2.7"},
        {"307 Temporary Redirect", "/json/elsewhere"},
        {"308 Permanent Redirect", "http://" + other + "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        QByteArray response = LocalHttpServer::answer("{}", "application/json", c.status);
        response.replace("Content-Type:", "Location: " + c.location + "\r\nContent-Type:");
        server.response = response;
        EXPECT_EQ(failure(QStringLiteral("192.0.2.7")), QStringLiteral("HTTP/1.1 ") + QString::fromLatin1(c.status));
    }
    EXPECT_EQ(elsewhere.connections, 0);
    EXPECT_EQ(server.requests.size(), cases.size()) << "a relative redirect is not followed either";
}

TEST_F(GeoLookup, DrippingAnswerEndsWithinBothTimeOuts)
{
    // One body byte every 300 ms would take 12 s; each byte arrives well within the 3 s read time-out.
    server.response = LocalHttpServer::answer("{\"status\":\"success\",\"city\":\"" + QByteArray(20, 'd') + "\"}");
    server.dripMs = 300;
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(failure(QStringLiteral("192.0.2.7")), QStringLiteral("Read timed out"));
    EXPECT_GE(timer.elapsed(), 5500);
    // Slack for a loaded machine, still well short of the 12 s the whole answer takes.
    EXPECT_LT(timer.elapsed(), 10000);
}

TEST(GeoValues, RawTopLevelValues)
{
    const QHash<QString, QString> raw = JsonTopLevelRawValues(
        QStringLiteral(" { \"a\" : 1.50 , \"s\":\"x,}\\\"y\", \"o\":{\"n\":[1,{\"m\":2}]},\"k\\u0065y\":-0.0e1,"
                       "\"t\":true,\"z\":null }"));
    EXPECT_EQ(raw.value(QStringLiteral("a")), QStringLiteral("1.50"));
    EXPECT_EQ(raw.value(QStringLiteral("s")), QStringLiteral("\"x,}\\\"y\""));
    EXPECT_EQ(raw.value(QStringLiteral("o")), QStringLiteral("{\"n\":[1,{\"m\":2}]}"));
    EXPECT_EQ(raw.value(QStringLiteral("key")), QStringLiteral("-0.0e1"));
    EXPECT_EQ(raw.value(QStringLiteral("t")), QStringLiteral("true"));
    EXPECT_EQ(raw.value(QStringLiteral("z")), QStringLiteral("null"));
    EXPECT_EQ(raw.size(), 6);
}

TEST(GeoValues, CoordinatesAndMapLink)
{
    EXPECT_DOUBLE_EQ(GeoCoordinate(QStringLiteral("48.8566")), 48.8566);
    EXPECT_DOUBLE_EQ(GeoCoordinate(QStringLiteral("-3'3.5")), -33.5);
    for (const char* bad : {"", "abc", "48,85", "1.2.3", "nan", "inf", "-inf", "1e999"})
        EXPECT_THROW(GeoCoordinate(QString::fromLatin1(bad)), GeoError) << bad;
    // Each axis within its range, the ends included.
    const struct
    {
        const char* text;
        GeoAxis axis;
        bool valid;
    } ranged[] = {
        {"90", GeoAxis::Latitude, true},      {"-90", GeoAxis::Latitude, true},       {"90.0001", GeoAxis::Latitude, false},
        {"-91", GeoAxis::Latitude, false},    {"180", GeoAxis::Longitude, true},      {"-180", GeoAxis::Longitude, true},
        {"181", GeoAxis::Longitude, false},   {"-180.01", GeoAxis::Longitude, false}, {"120", GeoAxis::Latitude, false},
        {"120", GeoAxis::Longitude, true},    {"abc", GeoAxis::Longitude, false},
    };
    for (const auto& c : ranged) {
        const QString text = QString::fromLatin1(c.text);
        if (c.valid)
            EXPECT_DOUBLE_EQ(GeoCoordinate(text, c.axis), text.toDouble()) << c.text;
        else
            EXPECT_THROW(GeoCoordinate(text, c.axis), GeoError) << c.text;
    }

    EXPECT_EQ(MapLinkUrl(48.8566, 2.3522).toString(), QStringLiteral("https://www.google.com/maps?q=48.86,2.35"));
    EXPECT_EQ(MapLinkUrl(-33.8688, 151.2093).toString(), QStringLiteral("https://www.google.com/maps?q=-33.87,151.21"));
    EXPECT_EQ(MapLinkUrl(0, -0.004).toString(), QStringLiteral("https://www.google.com/maps?q=0.00,-0.00"));
}
