#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <stdexcept>

class UiSeam;

/// Failure of a geolocation request: no connection, a time-out, an HTTP error status, or no JSON object.
class GeoError : public std::runtime_error
{
public:
    /** @brief A NUL in @p message (the service's text may hold one) becomes a blank, so what() carries all of it. */
    explicit GeoError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

/// Which coordinate a text gives, for its range.
enum class GeoAxis { Latitude, Longitude };

/// The geolocation service's answer: the JSON object, and every top-level value's text as written.
class GeoAnswer
{
public:
    QJsonObject object;
    /** @brief A top-level value as text: a string without quotes and escapes (a NUL as a blank), a number exactly as
     * written, empty when missing. */
    QString text(const QString& key) const;

    QHash<QString, QString> rawValues; ///< top-level key -> value text as it stands in the answer
    double lat = 0; ///< of an answer with status "success": within -90 to 90
    double lon = 0; ///< of an answer with status "success": within -180 to 180
};

/** @brief The service's host (and port): LINKWATCH_GEO_HOST when set, otherwise ip-api.com. */
QString GeoServiceHost();

/** @brief The request address for `address`: http, the service host, "/json/" and the percent-encoded address. */
QUrl GeoRequestUrl(const QString& address);

/**
 * @brief Asks the geolocation service about `address` (plain HTTP, 3 s to connect, 3 s per read, 6 s for the
 * whole request, no redirect followed: a 3xx status is an error like 4xx and 5xx) and returns the parsed answer;
 * throws GeoError, also for an answer with status "success" whose "lat" or "lon" is no coordinate (GeoCoordinate). Waits in a local event loop that leaves user input queued, so windows keep painting.
 */
GeoAnswer GeoIPLookup(const QString& address);

/** @brief Top-level member values of a JSON object text, each exactly as written (strings with their quotes). */
QHash<QString, QString> JsonTopLevelRawValues(const QString& json);

/** @brief The web map address of a place: https://www.google.com/maps?q=<lat>,<lon>, two decimals each. */
QUrl MapLinkUrl(double lat, double lon);

/** @brief Opens MapLinkUrl(lat, lon) in the default browser; the outcome is not reported. */
void OpenMapLink(UiSeam& seam, double lat, double lon);

/** @brief A latitude or longitude text as a number ("'" removed, "." decimal point); throws GeoError when it is none
 * or not finite. */
double GeoCoordinate(const QString& text);

/** @brief GeoCoordinate within the range of its axis (-90 to 90 for a latitude, -180 to 180 for a longitude); throws
 * GeoError outside it. */
double GeoCoordinate(const QString& text, GeoAxis axis);
