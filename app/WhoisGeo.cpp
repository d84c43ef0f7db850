// Stand-in until the geolocation lookup and the map link of the diagnostics are in this build.
#include "WhoisGeo.h"

#include "UiSeam.h"

bool WhoisGeoLookup(const QString&, QJsonObject&, QString* error)
{
    *error = QStringLiteral("Geolocation is not available in this build");
    return false;
}

void WhoisOpenMap(UiSeam& seam, double, double)
{
    seam.message(MsgKind::Error, QStringLiteral("The map is not available in this build"));
}
