#include "GeoIPLookup.h"

#include "UiSeam.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kConnectTimeoutMs = 3000;
constexpr int kReadTimeoutMs = 3000;
constexpr qint64 kMaxAnswerBytes = 1 << 20; // a geolocation answer is a few hundred bytes

// Index just past the JSON value starting at `i` (the text is known to be valid JSON).
qsizetype valueEnd(const QString& s, qsizetype i)
{
    int depth = 0;
    bool inString = false;
    for (; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (inString) {
            if (c == QLatin1Char('\\'))
                ++i;
            else if (c == QLatin1Char('"')) {
                inString = false;
                if (depth == 0)
                    return i + 1;
            }
            continue;
        }
        if (c == QLatin1Char('"'))
            inString = true;
        else if (c == QLatin1Char('{') || c == QLatin1Char('['))
            ++depth;
        else if (c == QLatin1Char('}') || c == QLatin1Char(']')) {
            if (depth == 0)
                return i; // end of the enclosing object
            if (--depth == 0)
                return i + 1;
        } else if (depth == 0 && (c == QLatin1Char(',') || c.isSpace()))
            return i;
    }
    return i;
}

qsizetype skipSpace(const QString& s, qsizetype i)
{
    while (i < s.size() && s.at(i).isSpace())
        ++i;
    return i;
}

QString bodyText(QNetworkReply& reply, const QByteArray& body)
{
    const QString type = reply.header(QNetworkRequest::ContentTypeHeader).toString();
    const qsizetype at = type.indexOf(QLatin1String("charset="), 0, Qt::CaseInsensitive);
    if (at >= 0) {
        QString name = type.mid(at + 8).section(QLatin1Char(';'), 0, 0).trimmed();
        name.remove(QLatin1Char('"'));
        QStringDecoder decoder(name.toLatin1().constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    return QString::fromUtf8(body);
}

QString withoutNul(QString text)
{
    text.replace(QChar(0), QLatin1Char(' '));
    return text;
}

} // namespace

GeoError::GeoError(const QString& message) : std::runtime_error(withoutNul(message).toStdString()) {}

QString GeoAnswer::text(const QString& key) const
{
    const QJsonValue value = object.value(key);
    if (value.isString())
        return withoutNul(value.toString()); // a "\u0000" would end the text wherever it is shown
    if (value.isUndefined() || value.isNull())
        return QString();
    return rawValues.value(key);
}

QHash<QString, QString> JsonTopLevelRawValues(const QString& json)
{
    QHash<QString, QString> values;
    qsizetype i = skipSpace(json, 0);
    if (i >= json.size() || json.at(i) != QLatin1Char('{'))
        return values;
    i = skipSpace(json, i + 1);
    while (i < json.size() && json.at(i) == QLatin1Char('"')) {
        const qsizetype keyEnd = valueEnd(json, i);
        const QString rawKey = json.mid(i, keyEnd - i);
        // Keys with escapes are decoded by the JSON parser itself.
        const QString key =
            rawKey.contains(QLatin1Char('\\'))
                ? QJsonDocument::fromJson(QStringLiteral("[%1]").arg(rawKey).toUtf8()).array().at(0).toString()
                : rawKey.mid(1, rawKey.size() - 2);
        i = skipSpace(json, keyEnd);
        if (i >= json.size() || json.at(i) != QLatin1Char(':'))
            break;
        i = skipSpace(json, i + 1);
        const qsizetype end = valueEnd(json, i);
        values.insert(key, json.mid(i, end - i));
        i = skipSpace(json, end);
        if (i < json.size() && json.at(i) == QLatin1Char(','))
            i = skipSpace(json, i + 1);
    }
    return values;
}

QString GeoServiceHost()
{
    const QString host = qEnvironmentVariable("LINKWATCH_GEO_HOST").trimmed();
    return host.isEmpty() ? QStringLiteral("ip-api.com") : host;
}

QUrl GeoRequestUrl(const QString& address)
{
    // Percent-encoded, so that a blank, "?" or "/" in the text stays part of the path; ":" may stand in a path
    // and keeps IPv6 addresses readable.
    const QString path = QStringLiteral("/json/") + QString::fromLatin1(QUrl::toPercentEncoding(address, ":"));
    return QUrl(QStringLiteral("http://") + GeoServiceHost() + path, QUrl::StrictMode);
}

GeoAnswer GeoIPLookup(const QString& address)
{
    const QUrl url = GeoRequestUrl(address);
    if (!url.isValid())
        throw GeoError(QStringLiteral("Invalid geolocation service address: ") + url.errorString());
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Corvid-Linkwatch"));
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // The answer names no other place to ask: a redirect could send the query to any host, or over TLS.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = manager.get(request);
    std::unique_ptr<QNetworkReply> owner(reply);

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer); // a coarse timer may end a 3 s wait up to 150 ms early
    QString timeoutText = QStringLiteral("Connection timed out");
    QString failure;
    QByteArray body;
    // A server dripping its answer would restart a read time-out forever: the whole request has the two
    // time-outs together, and no wait for data goes past that.
    QElapsedTimer started;
    started.start();
    const auto readWait = [&started] {
        return int(std::clamp<qint64>(kConnectTimeoutMs + kReadTimeoutMs - started.elapsed(), 0, kReadTimeoutMs));
    };
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        failure = timeoutText;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::requestSent, &loop, [&] {
        timeoutText = QStringLiteral("Read timed out");
        timer.start(readWait());
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        if (!failure.isEmpty())
            return;
        body += reply->readAll();
        if (body.size() > kMaxAnswerBytes) {
            failure = QStringLiteral("The geolocation answer is too large");
            reply->abort();
            return;
        }
        timer.start(readWait());
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(kConnectTimeoutMs);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    timer.stop();

    if (!failure.isEmpty())
        throw GeoError(failure); // the reply is aborted and closed: nothing more to read
    body += reply->readAll();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300) {
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        throw GeoError(QStringLiteral("HTTP/1.1 %1 %2").arg(status).arg(reason));
    }
    if (reply->error() != QNetworkReply::NoError)
        throw GeoError(reply->errorString());

    const QString text = bodyText(*reply, body);
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw GeoError(QStringLiteral("Invalid JSON returned: ") + text);
    GeoAnswer answer;
    answer.object = document.object();
    answer.rawValues = JsonTopLevelRawValues(text);
    // A place the map could not show is no answer: refused before anything of it is shown.
    if (answer.text(QStringLiteral("status")) == QLatin1String("success")) {
        answer.lat = GeoCoordinate(answer.text(QStringLiteral("lat")), GeoAxis::Latitude);
        answer.lon = GeoCoordinate(answer.text(QStringLiteral("lon")), GeoAxis::Longitude);
    }
    return answer;
}

QUrl MapLinkUrl(double lat, double lon)
{
    return QUrl(QStringLiteral("https://www.google.com/maps?q=%1,%2")
                    .arg(QString::number(lat, 'f', 2), QString::number(lon, 'f', 2)));
}

void OpenMapLink(UiSeam& seam, double lat, double lon)
{
    seam.openUrl(MapLinkUrl(lat, lon));
}

double GeoCoordinate(const QString& text)
{
    QString cleaned = text;
    cleaned.remove(QLatin1Char('\''));
    bool ok = false;
    const double value = cleaned.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        throw GeoError(QStringLiteral("\"%1\" is not a valid coordinate").arg(text));
    return value;
}

double GeoCoordinate(const QString& text, GeoAxis axis)
{
    const double value = GeoCoordinate(text);
    const bool latitude = axis == GeoAxis::Latitude;
    if (std::fabs(value) > (latitude ? 90 : 180))
        throw GeoError(QStringLiteral("\"%1\" is not a valid %2").arg(text, latitude ? "latitude" : "longitude"));
    return value;
}
