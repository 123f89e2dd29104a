#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class TVardelDatabase;

// One table check of the database check: the table it creates or upgrades.
struct TTableCheck {
    const char* Table;
    bool (*Check)(TVardelDatabase* connection);
};

// The table checks in the order the database check runs them (37 tables).
const std::vector<TTableCheck>& DatabaseCheckChain();

// The tables that are gone from the schema and dropped by every check.
QStringList RetiredTables();

// Creates or upgrades the whole schema: drops the retired tables and then every table
// of `dropList` (when given; names that do not exist are skipped), then runs the table
// checks in order, stopping at the first that fails. True when all succeeded; false
// with the failing step's text in the connection's LastError.
//
// `notice` (when given) receives what the caller should show even on success, such as
// an administrator who still has no password; empty otherwise.
bool CheckDatabase(TVardelDatabase* connection, const QStringList* dropList = nullptr,
                   QString* notice = nullptr);
