#pragma once

// Fixture of the tag configuration dialogs' tests: the desktop fixture database with the
// dialogs' rows (both backends), the real dialogs registered and scripted prompts.

#include <QDir>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/query.h"
#include "desktop/chartsreports/chartsreports_components.h"
#include "desktop/tagconfig/tagconfig_components.h"
#include "tests/desktop/support/desktop_fixture.h"
#include "tests/desktop/support/private_work_folder.h"
#include "tests/desktop/support/scripted_ui.h"
#include "tests/support/test_database.h"

namespace qorv::testing {

// Each row of the result as its columns joined by "|" (NULL as "<null>"); the column
// OFFSET is quoted as the database needs.
inline QStringList TagConfigRows(TVardelDatabase* db, QString sql) {
    TADOQuery query(db);
    query.SetSQL(
        sql.replace(QStringLiteral(" OFFSET "),
                    QLatin1Char(' ') + SqlName(db->Dialect, QStringLiteral("OFFSET")) + QLatin1Char(' ')));
    query.Open();
    QStringList rows;
    for (; !query.Eof(); query.Next()) {
        QStringList columns;
        for (int column = 0; column < query.FieldCount(); ++column) {
            TField* field = query.Fields(column);
            columns << (field->IsNull() ? QStringLiteral("<null>") : field->AsString());
        }
        rows << columns.join(QLatin1Char('|'));
    }
    return rows;
}

class TagConfigTest : public DatabaseTest {
protected:
    TPrivateWorkFolder privateWorkFolder;

    void SetUp() override {
        DatabaseTest::SetUp();
        RegisterTagConfigComponents();
        // The real dialogs of other libraries, whatever an earlier test stood in for them.
        RegisterChartsReportsComponents();
        fixture = StartFromDesktopFixture(*this, /*withTagConfiguration=*/true);
        ASSERT_FALSE(HasFatalFailure());
    }

    void Exec(const QString& sql) {
        TADOQuery query(db);
        query.SetSQL(sql);
        query.ExecSQL();
    }
    QStringList Rows(const QString& sql) { return TagConfigRows(db, sql); }
    // A state that the launcher does not open.
    static void SaveScreenshot(QWidget& widget, const QString& name) {
        QDir().mkpath(QStringLiteral(QORV_SCREENSHOT_DIR));
        widget.grab().save(QStringLiteral(QORV_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
    }

    TScriptedUi ui;
    TLaunchFixture fixture;
};

}  // namespace qorv::testing
