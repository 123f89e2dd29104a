/*
 * Opens the query editor on a test database and runs queries through it, checking what reaches the
 * grid, the database and the caller's variables. Two routes lead to the same kind of run:
 * OpenEditor drives the dialog and its buttons, while FirstRow calls RunQueryTest directly and
 * skips the widgets. Both read the fixture's parameters list, so a test adds its parameters before
 * it opens or runs anything. Messages are collected in ui.messages, and tags for the picker are
 * queued with PickTag before the click that asks for them.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateTime>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTableView>
#include <QTextCursor>
#include <cmath>
#include <memory>
#include <vector>

#include "datastore/common/report_parameter.h"
#include "datastore/sql/read_only_run.h"
#include "desktop/chartsreports/dialogs/chart_qry_dlg.h"
#include "desktop/chartsreports/dialogs/query_test_run.h"
#include "tests/desktop/chartsreports/chartsreports_test.h"
#include "tests/support/summer_time_zone.h"

namespace {

using qorv::testing::ChartsReportsTest;

class QueryEditorTest : public ChartsReportsTest {
protected:
    // The caller's variables of one edit.
    struct TQueryVariables {
        // These starting values are compared after a cancel, so the tests that change them in the
        // dialog use others, such as "Names" and 30.
        QString name = QStringLiteral("Values");
        QString sql;
        int baseTimeout = 60;
        int dayTimeout = 5;
        int flags = 0;
    };

    // The dialog gets the addresses of the fields of v and writes to them on OK, so v must outlive
    // it. The period runs from the midnight two days ago to the coming midnight, three whole days.
    // Without withFlags the flags pointer is null, which hides the flag boxes.
    std::unique_ptr<TChartQryDlg> OpenEditor(TQueryVariables& v, bool withFlags = false) {
        const TDateTime today = std::floor(Now());
        return std::make_unique<TChartQryDlg>(nullptr, db, nullptr, &v.name, &v.sql, &v.baseTimeout, &v.dayTimeout,
                                              101, today - 2, today + 1, &parameters, withFlags ? &v.flags : nullptr);
    }
    // owned keeps the object alive while parameters holds the bare pointer handed to the code
    // under test. The object sits on the heap, so the returned pointer stays valid when the vector
    // grows.
    TReportParameter* AddParameter(const QString& name, int type, const QString& value) {
        owned.push_back(std::make_unique<TReportParameter>(name, type, value, QString()));
        parameters.append(owned.back().get());
        return owned.back().get();
    }
    // The first row of a test run, or the failure's message.
    QStringList FirstRow(const QString& sql, TDateTime start = 46000, TDateTime end = 46001) {
        TQueryTestInput input;
        input.database = db;
        input.locationId = 101;
        input.periodStart = start;
        input.periodEnd = end;
        input.parameters = &parameters;
        TQueryTestResult result;
        QString error;
        if (!RunQueryTest(input, sql, &result, &error)) {
            // A failure comes back as a one-column row, so a test can compare a result or an
            // expected error with the same EXPECT_EQ.
            return {QStringLiteral("error: ") + error};
        }
        // value(0) yields an empty list when the query returned no rows, where an index would be
        // out of range.
        return result.rows.value(0);
    }

    QList<TReportParameter*> parameters;
    std::vector<std::unique_ptr<TReportParameter>> owned;
};

TEST_P(QueryEditorTest, TestShowsTheLocationsMeasurementsAndOkWritesBackTrimmed) {
    AddParameter(QStringLiteral("TAGID"), TReportParameter::ptInteger, QStringLiteral("1001"));
    TQueryVariables v;
    // The blanks in front and the line breaks behind are there for OK to trim; the break in the
    // middle belongs to the query.
    v.sql = QStringLiteral("  SELECT M.TIMEOFMEASUREMENT, M.MEASUREDVALUE FROM MEASUREMENTS M INNER JOIN TAGS T ON "
                           "T.TAGID=M.TAGID\n WHERE T.LOCID=:locationID AND M.TAGID=:TAGID AND "
                           "M.TIMEOFMEASUREMENT>=:startOfPeriod ORDER BY 1\n\n");
    // Opening already runs the query: the grid has its 12 rows before any click on Test.
    auto dialog = OpenEditor(v);
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
    EXPECT_EQ(dialog->resultGrid->model()->rowCount(), 12);
    EXPECT_EQ(dialog->resultGrid->model()->columnCount(), 2);
    EXPECT_TRUE(dialog->CSVonlyCB->isHidden());
    // A test reads 4000 rows at most.
    const QString sql = dialog->qryEdit->toPlainText();
    // The recursion produces 4500 rows without needing a table, 500 more than the limit, so the
    // cap decides the row count.
    dialog->qryEdit->setPlainText(QStringLiteral(
        "WITH RECURSIVE N(X) AS (SELECT 1 UNION ALL SELECT X+1 FROM N WHERE X<4500) SELECT X FROM N"));
    dialog->TestBtnClick();
    EXPECT_EQ(dialog->resultGrid->model()->rowCount(), kQueryTestRows);
    // OK saves whatever the editor holds, so the first query has to be put back before the click.
    dialog->qryEdit->setPlainText(sql);
    dialog->nameEdit->setText(QStringLiteral("Level values"));
    dialog->baseTimeoutSpin->setValue(120);
    dialog->OkBtnClick();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(v.name, "Level values");
    EXPECT_TRUE(v.sql.startsWith("SELECT M.TIME"));
    EXPECT_TRUE(v.sql.endsWith("ORDER BY 1"));
    EXPECT_EQ(v.baseTimeout, 120);
    // The query is closed: nothing stays open while the dialog waits.
    EXPECT_FALSE(db->InTransaction());
}

TEST_P(QueryEditorTest, TimeoutGrowsWithTheWholeDaysOfThePeriod) {
    const struct {
        double days;
        int base, perDay, expected;
    } cases[] = {{10.5, 60, 5, 110}, {0.9, 60, 5, 60}, {-3.5, 30, 10, 60}};
    for (const auto& c : cases) {
        TQueryTestInput input;
        input.database = db;
        input.periodStart = 46000;
        input.periodEnd = 46000 + c.days;
        input.baseTimeout = c.base;
        input.dayTimeout = c.perDay;
        TQueryTestResult result;
        QString error;
        ASSERT_TRUE(RunQueryTest(input, QStringLiteral("SELECT 1 AS X"), &result, &error)) << error.toStdString();
        EXPECT_EQ(result.commandTimeout, c.expected) << c.days;
    }
}

TEST_P(QueryEditorTest, SubstitutesTextParametersOnceFromLeftToRight) {
    AddParameter(QStringLiteral("TABLE"), TReportParameter::ptSubstitute, QStringLiteral("tags"));
    // The marker is written :table and the parameter TABLE, so the match ignores case.
    EXPECT_EQ(FirstRow(QStringLiteral("SELECT COUNT(*) AS N FROM :table WHERE LOCID=101")), QStringList{"10"});
    // X also replaces the beginning of :XID.
    AddParameter(QStringLiteral("X"), TReportParameter::ptSubstitute, QStringLiteral("TAG"));
    // :XID becomes TAG followed by the remaining ID, that is TAGID, whose lowest value at this
    // location is 1001.
    EXPECT_EQ(FirstRow(QStringLiteral("SELECT MIN(:XID) AS N FROM TAGS WHERE LOCID=101")), QStringList{"1001"});
    // A value holding its own marker is inserted once, not expanded again.
    AddParameter(QStringLiteral("SELF"), TReportParameter::ptSubstitute, QStringLiteral("':SELF'"));
    // The quotes come from the value, so the database sees SELECT ':SELF' AS V and returns the
    // marker as plain text.
    EXPECT_EQ(FirstRow(QStringLiteral("SELECT :self AS V")), QStringList{":SELF"});
}

TEST_P(QueryEditorTest, PeriodShiftMovesStartAndEndButNotNow) {
    const qorv::testing::TSummerTimeZone zone;
    AddParameter(QStringLiteral("periodshift"), TReportParameter::ptString, QStringLiteral("1"));
    // 2026-10-24 to 2026-10-25, the night of the change back from summer time.
    const TDateTime start = 46319;
    // The shifted period is the 25-hour day itself. Adding 24 hours to its first midnight would
    // end at 23:00 on the 25th, so the expected end of 00:00 on the 26th needs calendar days.
    const QStringList row = FirstRow(
        QStringLiteral("SELECT :startOfPeriod AS S, :endOfPeriod AS E, :now AS N FROM LOCATIONS WHERE LOCID=101"),
        start, start + 1);
    ASSERT_EQ(row.size(), 3) << row.join('|').toStdString();
    EXPECT_TRUE(row[0].startsWith("2026-10-25 00:00:00")) << row[0].toStdString();
    EXPECT_TRUE(row[1].startsWith("2026-10-26 00:00:00")) << row[1].toStdString();
    // The first 19 characters are the date and time to the second; fractions that a database may
    // append are cut off.
    const QDateTime now = QDateTime::fromString(row[2].left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Two minutes allow for a slow run, while a :now shifted by the one day would be 86400 seconds
    // off.
    EXPECT_LT(std::abs(now.secsTo(QDateTime::currentDateTime())), 120) << row[2].toStdString();
}

TEST_P(QueryEditorTest, WritingStatementsFailAndLeaveTheDataUnchanged) {
    std::vector<QString> writes = {
        QStringLiteral("DELETE FROM TAGS WHERE TAGID=1001"),
        QStringLiteral("SELECT 1; COMMIT; DELETE FROM TAGS WHERE TAGID=1001"),
        QStringLiteral("SELECT 1 AS X;\n-- the rest\nDELETE FROM TAGS WHERE TAGID=1001; "),
        QStringLiteral("UPDATE TAGS SET TAGNAME='x' WHERE TAGID=:tagId"),
    };
    if (IsPostgreSQL()) {
        writes.push_back(QStringLiteral("WITH d AS (DELETE FROM TAGS WHERE TAGID=1001 RETURNING TAGID) SELECT * FROM d"));
        writes.push_back(QStringLiteral("SELECT 1 /* /* */ ; DELETE FROM TAGS WHERE TAGID=1001; */"));
    }
    for (const QString& sql : writes) {
        SCOPED_TRACE(sql.toStdString());
        // Emptied for each statement, so that the count of one message below belongs to this click
        // alone.
        ui.messages.clear();
        TQueryVariables v;
        v.sql = QStringLiteral("SELECT TAGID FROM TAGS");
        auto dialog = OpenEditor(v);
        dialog->qryEdit->setPlainText(sql);
        dialog->OkBtnClick();
        EXPECT_NE(dialog->result(), QDialog::Accepted);
        EXPECT_TRUE(MarkedRed(dialog->qryEdit));
        ASSERT_EQ(ui.messages.size(), 1);
        EXPECT_FALSE(ui.messages[0].isEmpty());
        EXPECT_EQ(v.sql, "SELECT TAGID FROM TAGS");
        // The row must exist under its old name, which catches a delete as well as an update.
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM TAGS WHERE TAGID=1001 AND TAGNAME='Level'")), 1);
        EXPECT_FALSE(db->InTransaction());
    }
    EXPECT_EQ(FirstRow(QStringLiteral("SELECT 1; COMMIT; DELETE FROM TAGS")), QStringList{"error: " + FurtherStatementText()});
    // The connection writes again once the test is over.
    Exec(QStringLiteral("UPDATE TAGS SET TAGNAME='Level 2' WHERE TAGID=1001"));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM TAGS WHERE TAGNAME='Level 2'")), 1);
}

TEST_P(QueryEditorTest, FlagBoxesAreReplacedWhole) {
    TQueryVariables v;
    v.sql = QStringLiteral("SELECT TAGID FROM TAGS");
    // 0x01 and 0x10 belong to the two boxes, 0x100 to neither. OK builds the value from the boxes
    // alone, so with ProhibitCB cleared 0x01 remains and 0x100 is gone.
    v.flags = 0x11 | 0x100;
    auto dialog = OpenEditor(v, true);
    EXPECT_FALSE(dialog->CSVonlyCB->isHidden());
    EXPECT_TRUE(dialog->CSVonlyCB->isChecked());
    EXPECT_TRUE(dialog->ProhibitCB->isChecked());
    dialog->ProhibitCB->setChecked(false);
    dialog->OkBtnClick();
    EXPECT_EQ(v.flags, 0x01);
}

TEST_P(QueryEditorTest, InsertTagIdReplacesTheSelectionOrInsertsAtTheCaret) {
    TQueryVariables v;
    v.sql = QStringLiteral("SELECT * FROM TAGS WHERE TAGID=");
    auto dialog = OpenEditor(v);
    QTextCursor cursor = dialog->qryEdit->textCursor();
    // "SELECT * " takes positions 0 to 8, so FROM lies between 9 and 13.
    cursor.setPosition(9);
    cursor.setPosition(13, QTextCursor::KeepAnchor);
    dialog->qryEdit->setTextCursor(cursor);
    ASSERT_EQ(dialog->qryEdit->textCursor().selectedText(), "FROM");
    PickTag(1003);
    dialog->TagBtnClick();
    EXPECT_EQ(dialog->qryEdit->toPlainText(), "SELECT * 1003 TAGS WHERE TAGID=");
    EXPECT_EQ(dialog->qryEdit->textCursor().selectedText(), "1003");

    // Moving without KeepAnchor drops the selection, so the next pick inserts instead of
    // replacing.
    cursor.movePosition(QTextCursor::End);
    dialog->qryEdit->setTextCursor(cursor);
    PickTag(1005);
    dialog->TagBtnClick();
    EXPECT_TRUE(dialog->qryEdit->toPlainText().endsWith("TAGID=1005"));
    EXPECT_FALSE(dialog->qryEdit->textCursor().hasSelection());
    // The caret stays in front of the inserted id, four characters before the end.
    EXPECT_EQ(dialog->qryEdit->textCursor().position(), dialog->qryEdit->toPlainText().size() - 4);
    // A cancelled pick inserts nothing.
    const QString before = dialog->qryEdit->toPlainText();
    // PickTag serves one click; with none queued the picker counts as cancelled.
    dialog->TagBtnClick();
    EXPECT_EQ(dialog->qryEdit->toPlainText(), before);
}

TEST_P(QueryEditorTest, CancelAfterTestAndRefusedEntriesLeaveTheCallerUnchanged) {
    TQueryVariables v;
    v.sql = QStringLiteral("SELECT TAGID FROM TAGS");
    auto dialog = OpenEditor(v);
    EXPECT_EQ(dialog->nameEdit->maxLength(), 40);
    dialog->qryEdit->setPlainText(QStringLiteral("SELECT TAGNAME FROM TAGS"));
    dialog->dayTimeoutSpin->setValue(30);
    dialog->TestBtnClick();
    // The databases differ in the case they report for unquoted column names, hence toUpper.
    EXPECT_EQ(dialog->resultGrid->model()->headerData(0, Qt::Horizontal).toString().toUpper(), "TAGNAME");
    dialog->nameEdit->setText(QStringLiteral("  "));
    dialog->OkBtnClick();
    EXPECT_TRUE(MarkedRed(dialog->nameEdit));
    dialog->nameEdit->setText(QStringLiteral("Names"));
    dialog->qryEdit->setPlainText(QString());
    dialog->OkBtnClick();
    // Each OK marks afresh: the name is valid now and loses its mark, and the empty query gets
    // one. Neither refusal shows a message.
    EXPECT_FALSE(MarkedRed(dialog->nameEdit));
    EXPECT_TRUE(MarkedRed(dialog->qryEdit));
    EXPECT_TRUE(ui.messages.isEmpty());
    dialog->reject();
    EXPECT_EQ(v.name, "Values");
    EXPECT_EQ(v.sql, "SELECT TAGID FROM TAGS");
    EXPECT_EQ(v.dayTimeout, 5);
}

QORV_INSTANTIATE_DATABASE_TEST(QueryEditorTest);

}  // namespace
