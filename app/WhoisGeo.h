#pragma once

#include <QJsonObject>
#include <QString>

class UiSeam;

/** @brief The geolocation answer for a domain name or address; false with a message when there is none. */
bool WhoisGeoLookup(const QString& address, QJsonObject& answer, QString* error);

/** @brief Opens the web map at a latitude and longitude. */
void WhoisOpenMap(UiSeam& seam, double lat, double lon);
