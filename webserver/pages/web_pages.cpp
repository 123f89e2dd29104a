/*
 * Connects the names of requested pages with the functions that answer them. RegisterWebPages
 * fills the dispatcher it is given, partly through two helpers for pictures and for location
 * content; no page is served while it runs. A handler receives the context, the request, the reply
 * and the page values. Functions with exactly these parameters are registered directly, while
 * lambdas adapt the others by picking the values they need, such as the period or the location.
 * The lambdas capture nothing, so they can outlive the registration without holding on to anything
 * from it.
 */
#include "webserver/pages/web_pages.h"

#include "webserver/core/request_context.h"
#include "webserver/core/request_dispatcher.h"
#include "webserver/pages/alarm_action_post.h"
#include "webserver/pages/asset_pages.h"
#include "webserver/pages/chart_page.h"
#include "webserver/pages/content_menus.h"
#include "webserver/pages/history_page.h"
#include "webserver/pages/kml_pages.h"
#include "webserver/pages/location_rights.h"
#include "webserver/pages/locations_page.h"
#include "webserver/pages/map_page.h"
#include "webserver/pages/mobile_index_page.h"
#include "webserver/pages/player_page.h"
#include "webserver/pages/recent_values_page.h"
#include "webserver/pages/report_page.h"
#include "webserver/pages/setpoint_posts.h"
#include "webserver/pages/trend_page.h"
#include "webserver/pages/value_posts.h"
#include "webserver/gateway/logger_gateway.h"
#include "webserver/relay/terminal_page.h"

namespace {

// Charts, the player and trends.
void RegisterPicturePages(TRequestDispatcher& dispatcher) {
    using R = const httplib::Request&;
    using A = httplib::Response&;
    using V = const TPageValues&;
    // The page gets no period, while the picture below receives the one from the page values.
    dispatcher.SetPageHandler(QStringLiteral("chart.htm"),
                              [](TIdVardelContext& c, R request, A reply, V) { ServeChartPage(c, request, reply); });
    dispatcher.SetPageHandler(QStringLiteral("chart.jpg"), [](TIdVardelContext& c, R request, A reply, V values) {
        ServeChartPicture(c, values.Sop, values.Eop, request, reply);
    });
    // Page and picture are given the same location source, so both must be registered with
    // values.LocId to show the same place.
    dispatcher.SetPageHandler(QStringLiteral("player.htm"), [](TIdVardelContext& c, R request, A reply, V values) {
        ServePlayerPage(c, values.LocId, request, reply);
    });
    dispatcher.SetPageHandler(QStringLiteral("player.jpg"), [](TIdVardelContext& c, R request, A reply, V values) {
        ServePlayerPicture(c, values.LocId, request, reply);
    });
    // ServeTrendPage gets no page values because it looks at the request itself to see whether a
    // period was given at all.
    dispatcher.SetPageHandler(QStringLiteral("trend.htm"),
                              [](TIdVardelContext& c, R request, A reply, V) { ServeTrendPage(c, request, reply); });
    // The flag separates the two trend pictures: false draws the period passed here, true the
    // light form.
    dispatcher.SetPageHandler(QStringLiteral("trend.jpg"), [](TIdVardelContext& c, R request, A reply, V values) {
        ServeTrendPicture(c, values.Sop, values.Eop, false, request, reply);
    });
    // The period is passed only because the function is shared; with the light form
    // ServeTrendPicture replaces it with the last day.
    dispatcher.SetPageHandler(QStringLiteral("trend_fb.jpg"), [](TIdVardelContext& c, R request, A reply, V values) {
        ServeTrendPicture(c, values.Sop, values.Eop, true, request, reply);
    });
}

// Reports, digital assets and the map.
void RegisterLocationContentPages(TRequestDispatcher& dispatcher) {
    using R = const httplib::Request&;
    using A = httplib::Response&;
    using V = const TPageValues&;
    // One handler serves both names registered below, so a change to it affects both.
    const auto report = [](TIdVardelContext& c, R request, A reply, V values) {
        ServeReportPage(c, values.Sop, values.Eop, request, reply);
    };
    // The trailing dot belongs to the name given to the dispatcher. The full name report.xml is
    // registered separately, for ServeReportXml.
    dispatcher.SetPageHandler(QStringLiteral("report."), report);
    dispatcher.SetPageHandler(QStringLiteral("reportx."), report);
    dispatcher.SetPageHandler(QStringLiteral("report.xml"), [](TIdVardelContext& c, R request, A reply, V values) {
        ServeReportXml(c, values.Sop, values.Eop, request, reply);
    });
    // The menu depends on location and period, whereas a single asset and its content are found
    // from the request alone.
    dispatcher.SetPageHandler(QStringLiteral("digitalassetsmenu."), [](TIdVardelContext& c, R request, A reply, V values) {
        ServeAssetsMenu(c, values.LocId, values.Sop, values.Eop, request, reply);
    });
    dispatcher.SetPageHandler(QStringLiteral("digitalasset."),
                              [](TIdVardelContext& c, R request, A reply, V) { ServeAssetPage(c, request, reply); });
    dispatcher.SetPageHandler(QStringLiteral("digitalcontent."),
                              [](TIdVardelContext& c, R request, A reply, V) { ServeAssetContent(c, request, reply); });
    // The map's page and picture both take their location from the page values and have to stay in
    // step.
    dispatcher.SetPageHandler(QStringLiteral("map.htm"), [](TIdVardelContext& c, R request, A reply, V values) {
        ServeMapPage(c, values.LocId, request, reply);
    });
    dispatcher.SetPageHandler(QStringLiteral("map.jpg"), [](TIdVardelContext& c, R request, A reply, V values) {
        ServeMapPicture(c, values.LocId, request, reply);
    });
}

}  // namespace

void RegisterWebPages(TRequestDispatcher& dispatcher) {
    // The session argument goes unused; the rights are rebuilt from the context alone.
    dispatcher.SetLocationLoader([](TIdVardelContext& context, TVardelSession&) { RebuildLocationRights(context); });
    dispatcher.SetPageHandler(QStringLiteral("locations.htm"), ServeLocationsPage);
    dispatcher.SetPageHandler(QStringLiteral("recentvalues.htm"), ServeRecentValuesPage);
    dispatcher.SetPageHandler(QStringLiteral("recentvalues.xml"), ServeRecentValuesXml);
    dispatcher.SetPageHandler(QStringLiteral("index_fb.htm"), ServeMobileIndexPage);
    // HistoryPageHandler is called now and returns the handler, so the output form is fixed at
    // registration. The four names differ only in that form.
    dispatcher.SetPageHandler(QStringLiteral("history.htm"), HistoryPageHandler(THistoryForm::Html));
    dispatcher.SetPageHandler(QStringLiteral("history.xls"), HistoryPageHandler(THistoryForm::Spreadsheet));
    dispatcher.SetPageHandler(QStringLiteral("history.txt"), HistoryPageHandler(THistoryForm::Text));
    dispatcher.SetPageHandler(QStringLiteral("history.csv"), HistoryPageHandler(THistoryForm::Csv));
    dispatcher.SetPageHandler(QStringLiteral("index.kml"), ServeKmlIndexPage);
    dispatcher.SetPageHandler(QStringLiteral("locations.kml"), ServeLocationsKmlPage);
    dispatcher.SetPageHandler(QStringLiteral("chartsmenu.htm"), ServeChartsMenu);
    dispatcher.SetPageHandler(QStringLiteral("reportsmenu.htm"), ServeReportsMenu);
    RegisterPicturePages(dispatcher);
    RegisterLocationContentPages(dispatcher);
    // The form and the two posts take the tag from their own request, so each post checks the
    // right again and does not rely on the form having been served.
    dispatcher.SetPageHandler(QStringLiteral("editvalue.htm"), ServeEditValuePage);
    dispatcher.SetPageHandler(QStringLiteral("postvalue.htm"), HandlePostValue);
    dispatcher.SetPageHandler(QStringLiteral("postcomment.htm"), HandlePostComment);
    dispatcher.SetPageHandler(QStringLiteral("editsetpoints.htm"), ServeEditSetpointsPage);
    dispatcher.SetPageHandler(QStringLiteral("postsetpoints.htm"), HandlePostSetpoints);
    dispatcher.SetPageHandler(QStringLiteral("postsetpoint.htm"), HandlePostSetpoint);
    dispatcher.SetPageHandler(QStringLiteral("postdeletetag.htm"), HandlePostDeleteTag);
    dispatcher.SetPageHandler(QStringLiteral("postalarmaction.htm"), HandlePostAlarmAction);
    // Needs the lambda because ServeTerminal takes the location and not the whole set of page
    // values.
    dispatcher.SetPageHandler(QStringLiteral("terminal.xml"),
                              [](TIdVardelContext& c, const httplib::Request& request, httplib::Response& reply,
                                 const TPageValues& values) { ServeTerminal(c, values.LocId, request, reply); });
    // The gateway has a slot of its own and no page name. One callback covers both directions:
    // post chooses the function, and statusLog is passed on unchanged to either.
    dispatcher.SetLoggerGateway([](TIdVardelContext& c, const httplib::Request& request, httplib::Response& reply,
                                   bool post, bool statusLog) {
        if (post) {
            HandleLoggerPost(c, request, reply, statusLog);
        } else {
            HandleLoggerGet(c, request, reply, statusLog);
        }
    });
}
