#include "webserver/pages/web_pages.h"

#include "webserver/core/request_context.h"
#include "webserver/core/request_dispatcher.h"
#include "webserver/pages/location_rights.h"
#include "webserver/pages/locations_page.h"
#include "webserver/pages/mobile_index_page.h"
#include "webserver/pages/recent_values_page.h"

void RegisterWebPages(TRequestDispatcher& dispatcher) {
    dispatcher.SetLocationLoader([](TIdVardelContext& context, TVardelSession&) { RebuildLocationRights(context); });
    dispatcher.SetPageHandler(QStringLiteral("locations.htm"), ServeLocationsPage);
    dispatcher.SetPageHandler(QStringLiteral("recentvalues.htm"), ServeRecentValuesPage);
    dispatcher.SetPageHandler(QStringLiteral("recentvalues.xml"), ServeRecentValuesXml);
    dispatcher.SetPageHandler(QStringLiteral("index_fb.htm"), ServeMobileIndexPage);
}
