/*
 * Brings the schema up to date in a fixed sequence: drops, table checks, index conversion,
 * administrator password. CheckDatabase hands the same connection to each function of the chain,
 * and the first failing check ends the run with its text in the connection's LastError. The
 * password step comes last because it works on the users table, and it reports through the notice
 * instead of failing the check.
 */
#include "datastore/schema/database_check.h"

#include "datastore/sql/connection.h"
#include "datastore/schema/default_user.h"
#include "datastore/schema/index_layout.h"
#include "datastore/sql/query_error.h"
#include "datastore/schema/schema_blocks.h"
#include "datastore/schema/schema_charts.h"
#include "datastore/schema/schema_comments.h"
#include "datastore/schema/schema_conversion_tables.h"
#include "datastore/schema/schema_daq_units.h"
#include "datastore/schema/schema_locations.h"
#include "datastore/schema/schema_logs_assets.h"
#include "datastore/schema/schema_messenger_tables.h"
#include "datastore/schema/schema_name_tables.h"
#include "datastore/schema/schema_params_units.h"
#include "datastore/schema/schema_reports.h"
#include "datastore/schema/schema_tag_links.h"
#include "datastore/schema/schema_tags.h"
#include "datastore/schema/schema_users.h"
#include "datastore/schema/schema_values.h"

// Built on the first call and then shared. The position in the list is the run order: locations
// comes before tags, nametables before nametableitems, users before locationusers. CheckDatabase
// calls the function alone and does not read the table name beside it.
const std::vector<TTableCheck>& DatabaseCheckChain() {
    static const std::vector<TTableCheck> chain = {
        {"params", CheckParamsTable},
        {"displayunits", CheckDisplayUnitsTable},
        {"locations", CheckLocationsTable},
        {"tags", CheckTagsTable},
        {"SetpointTags", CheckSetpointTagsTable},
        {"InputTags", CheckInputTagsTable},
        {"DensityTags", CheckDensityTagsTable},
        {"nametables", CheckNameTablesTable},
        {"nametableitems", CheckNameTableItemsTable},
        {"conversiontables", CheckConversionTablesTable},
        {"conversiontableitems", CheckConversionTableItemsTable},
        {"recentvalues", CheckRecentValuesTable},
        {"measurements", CheckMeasurementsTable},
        {"originalvalues", CheckOriginalValuesTable},
        {"charts", CheckChartsTable},
        {"chartparams", CheckChartParamsTable},
        {"chartqueries", CheckChartQueriesTable},
        {"chartseries", CheckChartSeriesTable},
        {"reports", CheckReportsTable},
        {"reportparams", CheckReportParamsTable},
        {"reportqueries", CheckReportQueriesTable},
        {"reporthosts", CheckReportHostsTable},
        {"tagcomments", CheckTagCommentsTable},
        {"recentcomments", CheckRecentCommentsTable},
        {"comments", CheckCommentsTable},
        {"users", CheckUsersTable},
        {"locationusers", CheckLocationUsersTable},
        {"accesslog", CheckAccessLogTable},
        {"activitylog", CheckActivityLogTable},
        {"DAQUnits", CheckDAQUnitsTable},
        {"DAQRecognizers", CheckDAQRecognizersTable},
        {"DataEditorTags", CheckDataEditorTagsTable},
        {"DigitalAssets", CheckDigitalAssetsTable},
        {"messengerpropertiesa", CheckMessengerPropertiesATable},
        {"messengerpropertiesb", CheckMessengerPropertiesBTable},
        {"messengermessages", CheckMessengerMessagesTable},
        {"messengerhistory", CheckMessengerHistoryTable},
    };
    return chain;
}

// These tables are dropped on each run, so a name listed here must not be in the chain as well:
// its data would be lost at every check.
QStringList RetiredTables() {
    return {QStringLiteral("mediaassets"), QStringLiteral("mediaassetsdata")};
}

bool CheckDatabase(TVardelDatabase* connection, const QStringList* dropList, QString* notice) {
    // Cleared before any work, so a run that returns false early does not leave an old notice
    // behind.
    if (notice)
        notice->clear();
    // The result of a drop is not looked at, so a drop that reports failure does not stop the
    // check.
    for (const QString& table : RetiredTables())
        DropTable(connection, table);
    if (dropList) {
        // The drops come before the chain, so a table named both here and there is made anew in
        // the same run. With "charts" in the list, the old table goes and CheckChartsTable then
        // creates it.
        for (const QString& table : *dropList)
            DropTable(connection, table);
    }
    try {
        for (const TTableCheck& step : DatabaseCheckChain()) {
            // A check that returns false is expected to have put its own text in LastError;
            // nothing is added here.
            if (!step.Check(connection))
                return false;
        }
        // Runs after the chain, when the tables whose indexes it may rebuild have been checked. On
        // a dialect other than SQLite it returns true at once.
        if (!ConvertSingleColumnIndexes(connection))
            return false;
    } catch (const EDatabaseError& error) {
        // A lost connection (a transaction that cannot begin) ends the chain as well.
        connection->LastError = error.Message();
        return false;
    }
    // Called even when the caller wants no notice, because it also stores a password that was
    // still waiting. A notice leaves the result true.
    const QString waiting = CompleteDefaultUserPassword(connection);
    if (notice)
        *notice = waiting;
    return true;
}
