#pragma once

// Makes the database refuse some writes, so that tests can show what a failing step
// leaves behind: a trigger that raises "<name> refused".

#include <QString>

#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"

namespace qorv::testing {

// `when` is e.g. "BEFORE UPDATE ON users"; `condition` (may be empty) e.g. "NEW.USERID=2".
inline void RefuseWrites(TVardelDatabase* db, const QString& name, const QString& when, const QString& condition) {
    if (db->Dialect == kDialectPostgreSQL) {
        db->Execute(QStringLiteral("CREATE FUNCTION %1_refusal() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION "
                                   "'%1 refused'; END $$ LANGUAGE plpgsql")
                        .arg(name));
        db->Execute(QStringLiteral("CREATE TRIGGER %1 %2 FOR EACH ROW %3 EXECUTE FUNCTION %1_refusal()")
                        .arg(name, when,
                             condition.isEmpty() ? QString() : QStringLiteral("WHEN (%1)").arg(condition)));
    } else {
        db->Execute(QStringLiteral("CREATE TRIGGER %1 %2 %3 BEGIN SELECT RAISE(ABORT, '%1 refused'); END")
                        .arg(name, when, condition.isEmpty() ? QString() : QStringLiteral("WHEN %1").arg(condition)));
    }
}

}  // namespace qorv::testing
