#include "webserver/pages/web_pages.h"

#include "webserver/core/request_context.h"
#include "webserver/core/request_dispatcher.h"
#include "webserver/pages/location_rights.h"
#include "webserver/pages/locations_page.h"

void RegisterWebPages(TRequestDispatcher& dispatcher) {
    dispatcher.SetLocationLoader([](TIdVardelContext& context, TVardelSession&) { RebuildLocationRights(context); });
    dispatcher.SetPageHandler(QStringLiteral("locations.htm"), ServeLocationsPage);
}
