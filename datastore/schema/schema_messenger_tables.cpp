/*
 * Creates the four messenger tables where needed and rebuilds their indexes. Each check passes
 * CheckTable the key column, the other columns, an index function as the finishing callback and an
 * empty list of upgrade steps. The two property tables share one index helper, since they differ
 * only in the names of their key column and index.
 */
#include "datastore/schema/schema_messenger_tables.h"

#include "datastore/schema/schema_blocks.h"
#include "datastore/schema/schema_table_check.h"

namespace {

using K = TColumnKind;

const QString kPropertiesA = QStringLiteral("messengerpropertiesa");
const QString kPropertiesB = QStringLiteral("messengerpropertiesb");
const QString kMessages = QStringLiteral("messengermessages");
const QString kHistory = QStringLiteral("messengerhistory");

// Length of the text key in both property tables; the message tables pass their key column without
// a length.
constexpr int kPropertyKeyLength = 254;

// Drops the old index named like the key column and the current one, then makes the
// current one again.
bool IndexPropertyTable(TVardelDatabase* connection, const QString& table, const QString& keyColumn,
                        const QString& indexName) {
    // The key column's name is used here as an index name: for PropName this drops an index called
    // PropName and leaves the column alone. The results of both drops are ignored, so an index
    // that is not there does not stop the work.
    DropIndex(connection, table, keyColumn);
    DropIndex(connection, table, indexName);
    // The index is unique, so creating it fails if two rows hold the same key, and that failure is
    // returned.
    return CreateIndex(connection, table, indexName, keyColumn, true);
}

}  // namespace

bool IndexMessengerPropertiesATable(TVardelDatabase* connection, const QString& table) {
    return IndexPropertyTable(connection, table, "PropName", "MsgPropAKey1");
}

bool CheckMessengerPropertiesATable(TVardelDatabase* connection) {
    // With no upgrade steps, a column added to this list would reach new tables only.
    return CheckTable(connection, kPropertiesA, {"PropName", kPropertyKeyLength},
                      {{"PropValue", K::Text, 254}},
                      [connection] { return IndexMessengerPropertiesATable(connection, kPropertiesA); }, {});
}

bool IndexMessengerPropertiesBTable(TVardelDatabase* connection, const QString& table) {
    return IndexPropertyTable(connection, table, "FldName", "MsgPropBKey1");
}

bool CheckMessengerPropertiesBTable(TVardelDatabase* connection) {
    return CheckTable(connection, kPropertiesB, {"FldName", kPropertyKeyLength}, {{"FldBlob", K::Blob}},
                      [connection] { return IndexMessengerPropertiesBTable(connection, kPropertiesB); }, {});
}

// Unique, so a sequence number can stand for one open message only; rows that repeat a number make
// the index, and with it this call, fail.
bool IndexMessengerMessagesTable(TVardelDatabase* connection, const QString& table) {
    return RecreateIndex(connection, table, "MsgKey1", "MsgSequenceNumber", true);
}

bool CheckMessengerMessagesTable(TVardelDatabase* connection) {
    const std::vector<TColumnDef> columns = {
        {"MsgTagNumber", K::Integer},    {"MsgTime", K::DateTime},         {"MsgType", K::Integer},
        {"MsgCategory", K::Integer},     {"MsgStatus", K::Integer},        {"MsgOriginCode", K::Text, 254},
        {"MsgOriginName", K::Text, 254}, {"MsgEventTime", K::DateTime},    {"MsgEventText", K::Text, 254},
        {"MsgReviserID", K::Integer},    {"MsgReviserName", K::Text, 254},
    };
    return CheckTable(connection, kMessages, {"MsgSequenceNumber"}, columns,
                      [connection] { return IndexMessengerMessagesTable(connection, kMessages); }, {});
}

bool IndexMessengerHistoryTable(TVardelDatabase* connection, const QString& table) {
    // Both the older names and the current ones are dropped first, because CreateIndexes below
    // does not drop anything itself.
    for (const char* old : {"LogKey1", "LogKey2", "MsgHisKey1", "MsgHisKey2"})
        DropIndex(connection, table, old);
    // Unlike MsgKey1 on the open messages, MsgHisKey1 is not marked unique, so the history can
    // hold several rows with one sequence number.
    return CreateIndexes(connection, table, {{"MsgHisKey1", "MsgSequenceNumber"}, {"MsgHisKey2", "MsgTime"}});
}

bool CheckMessengerHistoryTable(TVardelDatabase* connection) {
    // MsgSequenceNumber is left out here because it goes to CheckTable separately as the key
    // column.
    const std::vector<TColumnDef> columns = {
        {"MsgTime", K::DateTime},       {"MsgType", K::Integer},           {"MsgCategory", K::Integer},
        {"MsgStatus", K::Integer},      {"MsgMonitor", K::Text, 64},       {"MsgRootLevel", K::Text, 64},
        {"MsgSubLevels", K::Text, 254}, {"MsgEventTime", K::DateTime},     {"MsgEventText", K::Text, 254},
        {"MsgRecipientID", K::Integer}, {"MsgRecipientName", K::Text, 64}, {"MsgReviseTime", K::DateTime},
        {"MsgReviserID", K::Integer},   {"MsgReviserName", K::Text, 254},
    };
    return CheckTable(connection, kHistory, {"MsgSequenceNumber"}, columns,
                      [connection] { return IndexMessengerHistoryTable(connection, kHistory); }, {});
}
