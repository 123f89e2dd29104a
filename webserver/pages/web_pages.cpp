#include "webserver/pages/web_pages.h"

#include "webserver/core/request_context.h"
#include "webserver/core/request_dispatcher.h"
#include "webserver/pages/content_menus.h"
#include "webserver/pages/history_page.h"
#include "webserver/pages/kml_pages.h"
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
    dispatcher.SetPageHandler(QStringLiteral("history.htm"), HistoryPageHandler(THistoryForm::Html));
    dispatcher.SetPageHandler(QStringLiteral("history.xls"), HistoryPageHandler(THistoryForm::Spreadsheet));
    dispatcher.SetPageHandler(QStringLiteral("history.txt"), HistoryPageHandler(THistoryForm::Text));
    dispatcher.SetPageHandler(QStringLiteral("history.csv"), HistoryPageHandler(THistoryForm::Csv));
    dispatcher.SetPageHandler(QStringLiteral("index.kml"), ServeKmlIndexPage);
    dispatcher.SetPageHandler(QStringLiteral("locations.kml"), ServeLocationsKmlPage);
    dispatcher.SetPageHandler(QStringLiteral("chartsmenu.htm"), ServeChartsMenu);
    dispatcher.SetPageHandler(QStringLiteral("reportsmenu.htm"), ServeReportsMenu);
}
