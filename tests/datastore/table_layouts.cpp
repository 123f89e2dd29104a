/*
 * Builds tables from layout strings and checks what an upgrade makes of them. The two string
 * functions derive one layout from another; ExpectUpgrade then drops the table, creates the old
 * form, runs the check and compares columns and indexes.
 */
#include "tests/datastore/table_layouts.h"

#include <gtest/gtest.h>

#include "datastore/sql/query_error.h"
#include "datastore/schema/schema_blocks.h"
#include "tests/datastore/schema_inspection.h"

namespace qorv::testing {

// Compares the part before the colon exactly, case included; names that the layout lacks are
// ignored.
QString LayoutWithout(const QString& layout, const QStringList& names) {
    QStringList kept;
    for (const QString& column : layout.split(' ')) {
        if (!names.contains(column.section(':', 0, 0)))
            kept << column;
    }
    return kept.join(' ');
}

QString LayoutAppended(const QString& layout, const QStringList& names) {
    const QStringList all = layout.split(' ');
    QStringList columns = LayoutWithout(layout, names).split(' ');
    for (const QString& name : names) {
        // Searches the full layout, because the named columns are already gone from the result:
        // "A:I B:F C:D" with B gives "A:I C:D B:F". A name not found adds nothing.
        for (const QString& column : all) {
            if (column.section(':', 0, 0) == name)
                columns << column;
        }
    }
    return columns.join(' ');
}

void CreateTableOfLayout(TVardelDatabase* db, const QString& table, const QString& layout) {
    const QStringList columns = layout.split(' ');
    const QString key = columns.first();
    // A key "CODE:C20" gives length 20; a key of another kind passes 0.
    const int keyLength = key.section(':', 1).startsWith('C') ? key.section(':', 1).mid(1).toInt() : 0;
    ASSERT_TRUE(CreateTable(db, table, key.section(':', 0, 0), keyLength)) << db->LastError.toStdString();
    for (const QString& column : columns.mid(1)) {
        const QString name = column.section(':', 0, 0);
        const QString kind = column.section(':', 1);
        bool added = false;
        if (kind == "I")
            added = AddIntegerColumn(db, table, name);
        else if (kind == "F")
            added = AddFloatColumn(db, table, name);
        else if (kind == "D")
            added = AddDateTimeColumn(db, table, name);
        else if (kind == "B")
            added = AddBlobColumn(db, table, name);
        else if (kind.startsWith('T'))
            added = AddTextColumn(db, table, name, kind.mid(1).toInt());
        // An unknown kind leaves added false and fails here too, also a C kind, which only the key
        // may have.
        ASSERT_TRUE(added) << column.toStdString() << ": " << db->LastError.toStdString();
    }
}

void ExpectUpgrade(TVardelDatabase* db, const TUpgradeCase& upgrade) {
    SCOPED_TRACE(upgrade.oldLayout.toStdString());
    DropTable(db, upgrade.table);
    CreateTableOfLayout(db, upgrade.table, upgrade.oldLayout);
    ASSERT_TRUE(upgrade.check(db)) << db->LastError.toStdString();
    EXPECT_EQ(ColumnLayout(db, upgrade.table), upgrade.upgradedLayout);
    EXPECT_EQ(IndexLayout(db, upgrade.table), upgrade.indexes);
}

// Turns the exception into a non-fatal failure that names the statement, so the test goes on.
void RunStatement(TVardelDatabase* db, const QString& sql) {
    try {
        db->Execute(sql);
    } catch (const EDatabaseError& error) {
        ADD_FAILURE() << sql.toStdString() << ": " << error.Message().toStdString();
    }
}

}  // namespace qorv::testing
