#pragma once

#include <QString>
#include <httplib.h>

#include "datastore/common/date_time.h"

class TIdVardelContext;

// Digital assets, files kept in DIGITALASSETS: the menu of a location's assets for a
// period ("digitalassetsmenu.*"), the page embedding one asset ("digitalasset.*") and
// the asset's bytes ("digitalcontent.*"). A link shows the content of the asset it names
// under its own location and display right.

void ServeAssetsMenu(TIdVardelContext& context, int locationId, TDateTime periodStart, TDateTime periodEnd,
                     const httplib::Request& request, httplib::Response& reply);
void ServeAssetPage(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply);
void ServeAssetContent(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply);

// The element that shows content of this type in a page: "img" for pictures (when
// `pictures` allows it), "embed" for video and sound, else "iframe".
QString AssetElement(const QString& contentType, bool pictures);
