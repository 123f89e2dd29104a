/*
 * Exercises the life of a chart definition against each available database: a draft is filled,
 * previewed, saved, loaded again and edited through its dialogs, and the tables are read back to
 * see what was written. Most database tests start from a draft or a bare row made by the fixture's
 * helpers and compare rows as text. A chart either owns its queries, series and template or
 * borrows them from the chart its LINKID names, and much of the file checks which of the two a
 * save touches. The last tests cover the period, display and query list rules on drafts alone,
 * without a database.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <cmath>
#include <memory>

#include "datastore/sql/query.h"
#include "datastore/sql/query_error.h"
#include "datastore/sql/query_params.h"
#include "desktop/chartsreports/archives/chart_archive.h"
#include "desktop/chartsreports/charts/chart_definition_draft.h"
#include "desktop/chartsreports/charts/chart_definition_loader.h"
#include "desktop/chartsreports/charts/chart_definition_preview.h"
#include "desktop/chartsreports/charts/chart_definition_rules.h"
#include "desktop/chartsreports/charts/chart_definition_saver.h"
#include "desktop/chartsreports/charts/chart_editor_dlg.h"
#include "desktop/chartsreports/charts/chart_prop_dlg.h"
#include "desktop/chartsreports/charts/chart_property_form.h"
#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/mainwindow/shell/window_catalog.h"
#include "reportengine/charts/stored_chart.h"
#include "tests/desktop/chartsreports/chartsreports_test.h"

namespace {

using qorv::testing::ChartsReportsTest;

// Fixture with empty chart tables and helpers to build, save, load and read back charts. Tests
// rely on the emptiness when they expect fixed ids such as 1 or 8.
class ChartDefinitionTest : public ChartsReportsTest {
protected:
    // The desktop fixture's charts are left out: ids then start at 1.
    void SetUp() override {
        ChartsReportsTest::SetUp();
        // The dependent tables come before charts, an order that also works where foreign keys tie
        // their rows to a chart.
        for (const char* table : {"chartparams", "chartqueries", "chartseries", "charts"}) {
            Exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        }
    }
    void TearDown() override {
        // Both hooks are set through free functions and are not members of the fixture, so they
        // would carry over into the next test. An empty function removes them.
        SetChartSaveCheckpoint({});
        SetChartPreviewClock({});
        ChartsReportsTest::TearDown();
    }

    // A chart of location 101 with one query "Values" feeding series "Series1" and a
    // parameter; `sql` is the query's text.
    void FillChart(TChartDefinitionDraft& draft, const QString& name,
                   const QString& sql = QStringLiteral("SELECT 1.0 AS X, 2.5 AS Y")) {
        draft.LocationId = 101;
        draft.Name = name;
        AddDraftQuery(draft, QStringLiteral("Values"), sql, 60, 0);
        TChartSeries series;
        series.Name = QStringLiteral("Series1");
        draft.Chart.Title = name;
        draft.Chart.Series.append(series);
        // Binding refers to the query by its index in the draft, here 0, so the query has to be
        // added first.
        BindSeries(draft, series.Name, 0);
        draft.Parameters.append(new TReportParameter(QStringLiteral("LEVEL"), TReportParameter::ptInteger,
                                                     QStringLiteral("5"), QStringLiteral("Level")));
    }
    // Saves a standard chart and returns its id. It uses EXPECT because the fatal ASSERT macros
    // cannot be used in a function that returns a value.
    int SaveNew(const QString& name) {
        TChartDefinitionDraft draft;
        FillChart(draft, name);
        QString error;
        const int id = SaveChartDefinition(db, draft, error);
        EXPECT_GT(id, 0) << error.toStdString();
        return id;
    }
    // Writes a bare charts row with no queries, series, parameters or template file. A linkId of 0
    // leaves the chart unlinked, another chart's id links it to that chart. Extra columns and
    // values must each begin with a comma, since they are appended directly to the lists.
    void InsertChart(int id, int linkId, const QString& extraColumns = QString(), const QString& extraValues = QString()) {
        Exec(QStringLiteral("INSERT INTO charts (CHARTID, LOCID, LINKID, ORDERNR, CHARTNAME%3) VALUES (%1, 101, %2, %1, "
                            "'Chart %1'%4)")
                 .arg(id)
                 .arg(linkId)
                 .arg(extraColumns, extraValues));
    }
    // Loads a chart into a new draft; a negative id loads a copy of that chart. Without an error
    // pointer the load has to succeed. With one, the caller gets the message and judges the
    // outcome itself.
    std::unique_ptr<TChartDefinitionDraft> Load(int chartId, QString* error = nullptr) {
        auto draft = std::make_unique<TChartDefinitionDraft>();
        draft->ChartId = chartId;
        draft->LocationId = 101;
        QString message;
        const bool loaded = LoadChartDefinition(db, *draft, message);
        if (error) {
            *error = message;
        } else {
            EXPECT_TRUE(loaded) << message.toStdString();
        }
        return draft;
    }
    // Sums up a chart's own rows as three strings: queries, series and parameters. Columns are
    // separated by a bar and rows by a semicolon, and a chart that borrows everything from its
    // template gives empty strings.
    QStringList Written(int id) {
        return {Rows(QStringLiteral("SELECT QUERYID, QUERYNAME FROM chartqueries WHERE CHARTID=%1 ORDER BY QUERYID").arg(id))
                    .join(QLatin1Char(';')),
                Rows(QStringLiteral("SELECT QUERYID, SERIESNAME FROM chartseries WHERE CHARTID=%1").arg(id))
                    .join(QLatin1Char(';')),
                Rows(QStringLiteral("SELECT PARNAME, PARVALUE FROM chartparams WHERE CHARTID=%1 ORDER BY PARNAME").arg(id))
                    .join(QLatin1Char(';'))};
    }
};

TEST_P(ChartDefinitionTest, ANewChartInAnEmptyTableGetsIdOneAndLeavesNoDescription) {
    EXPECT_EQ(SaveNew(QStringLiteral("First")), 1);
    // A chart with no link stores its own id as LINKID, so it acts as its own template. An empty
    // description is stored as null.
    EXPECT_EQ(Rows(QStringLiteral("SELECT CHARTID, LINKID, ORDERNR, DISPLAYRIGHT, CHARTDESCRIPTION FROM charts")),
              QStringList{QStringLiteral("1|1|1|0|<null>")});
    EXPECT_EQ(Written(1), (QStringList{QStringLiteral("1|Values"), QStringLiteral("1|Series1"), QStringLiteral("LEVEL|5")}));
    EXPECT_EQ(SaveNew(QStringLiteral("Second")), 2);
}

TEST_P(ChartDefinitionTest, LoadingKeepsTheRowAndFillsDefaults) {
    // The zeros in WIDTH, HEIGHT and REFRESHRATE stand for values never set and must come up as
    // defaults, while the other columns must come through as stored.
    InsertChart(3, 0, QStringLiteral(", WIDTH, HEIGHT, REFRESHRATE, FIXEDPERIOD, MAPX, JPGY, DISPLAYRIGHT"),
                QStringLiteral(", 0, 0, 0, 2.25, 12.5, 7, 6"));
    auto draft = Load(3);
    EXPECT_EQ(draft->Name, QStringLiteral("Chart 3"));
    EXPECT_EQ(std::tie(draft->Width, draft->Height, draft->RefreshRate), std::make_tuple(320, 240, 60));
    EXPECT_TRUE(draft->UseFixedPeriod);
    // 2.25 days split into 2 whole days and a quarter of a day, which is six hours.
    EXPECT_EQ(draft->FixedDays, 2);
    EXPECT_EQ(draft->FixedTime, QStringLiteral("06:00:00"));
    EXPECT_EQ(std::tie(draft->OrderNr, draft->MapX, draft->JpgY, draft->DisplayRight), std::make_tuple(3, 12.5, 7, 6));
    // With a LINKID of 0 the chart falls back to its own id as the template.
    EXPECT_EQ(draft->TemplateId, 3);
    EXPECT_EQ(draft->Link, TChartLinkState::Unlinked);

    // Saving again writes the kept columns back unchanged.
    QString error;
    ASSERT_EQ(SaveChartDefinition(db, *draft, error), 3) << error.toStdString();
    // The period is put together again as 2 + 6/24 = 2.25. WIDTH now holds the default 320 that
    // loading put in place of the 0.
    EXPECT_EQ(Rows(QStringLiteral("SELECT ORDERNR, MAPX, JPGY, WIDTH, FIXEDPERIOD FROM charts WHERE CHARTID=3")),
              QStringList{QStringLiteral("3|12.5|7|320|2.25")});
}

TEST_P(ChartDefinitionTest, TheThreeLinkStates) {
    const int templateId = SaveNew(QStringLiteral("Template"));
    InsertChart(12, templateId);
    InsertChart(15, templateId);
    // Chart 99 does not exist, so this link leads nowhere.
    InsertChart(20, 99);  // its template was deleted

    auto linked = Load(12);
    EXPECT_EQ(linked->Link, TChartLinkState::Linked);
    EXPECT_EQ(linked->LinkText, QStringLiteral("Template (ID:1@Plant North)"));
    // Chart 12 has no rows of its own, so the query, the binding and the title can only come from
    // the template.
    EXPECT_EQ(linked->Queries.size(), 1);
    EXPECT_EQ(BoundQueryIndex(*linked, QStringLiteral("SERIES1")), 0);
    EXPECT_EQ(linked->Chart.Title, QStringLiteral("Template"));

    auto shared = Load(templateId);
    EXPECT_EQ(shared->Link, TChartLinkState::Template);
    // Charts 12 and 15 both use this template; the text names chart 12.
    EXPECT_EQ(shared->LinkText, QStringLiteral("Chart 12 (ID:12@Plant North)"));

    auto orphan = Load(20);
    EXPECT_EQ(orphan->Link, TChartLinkState::Unlinked);
    // A link to a missing chart is treated like no link: the chart becomes its own template and,
    // having no rows, opens without queries.
    EXPECT_EQ(orphan->TemplateId, 20);
    EXPECT_TRUE(orphan->Queries.isEmpty());

    // The minus sign asks for a copy of chart 12. The copy still shows as linked while it is
    // edited; the next test shows that saving makes it independent.
    auto copy = Load(-12);
    EXPECT_EQ(copy->Name, QStringLiteral("Clone of: Chart 12"));
    EXPECT_EQ(copy->Link, TChartLinkState::Linked);
    auto templateCopy = Load(-templateId);
    EXPECT_EQ(templateCopy->Link, TChartLinkState::Unlinked);  // no template box for a copy
}

// Saving the copy of a linked chart must give it rows and a template file of its own and leave the
// shared template alone.
TEST_P(ChartDefinitionTest, ACopyOfALinkedChartSavesIndependent) {
    const int templateId = SaveNew(QStringLiteral("Template"));
    InsertChart(7, templateId);
    const QStringList templateRows = Written(templateId);
    auto copy = Load(-7);
    QString error;
    const int copyId = SaveChartDefinition(db, *copy, error);
    // The highest id in use is 7, so the copy gets 8, and its LINKID and ORDERNR are 8 as well.
    ASSERT_EQ(copyId, 8) << error.toStdString();
    EXPECT_EQ(Rows(QStringLiteral("SELECT LINKID, ORDERNR, CHARTNAME FROM charts WHERE CHARTID=8")),
              QStringList{QStringLiteral("8|8|Clone of: Chart 7")});
    EXPECT_EQ(Written(8), templateRows);
    EXPECT_EQ(Written(templateId), templateRows);
    // Chart 7 has no template file of its own, so the copy's file must come from the template the
    // draft was loaded with.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM charts WHERE CHARTID=8 AND CHARTFILE IS NOT NULL")), 1);
}

// Saving a linked chart splits the draft: queries, series and template file go to the template
// chart, parameter values stay with the chart that was edited.
TEST_P(ChartDefinitionTest, ALinkedSaveRewritesTheTemplateAndKeepsItsValues) {
    const int templateId = SaveNew(QStringLiteral("Template"));
    InsertChart(7, templateId);
    auto linked = Load(7);
    linked->Parameters[0]->Value = QStringLiteral("9");
    auto* added = new TReportParameter(QStringLiteral("NEW"), TReportParameter::ptString, QStringLiteral("n"), QString());
    // Marks the parameter as entered by hand, the way the import does for values it was not given.
    added->Edited = true;
    linked->Parameters.append(added);
    ChangeDraftQuery(*linked, 0, QStringLiteral("Renamed"), QStringLiteral("SELECT 2.0 AS X, 4.0 AS Y"), 30, 2);
    linked->Chart.Title = QStringLiteral("Changed");
    QString error;
    ASSERT_EQ(SaveChartDefinition(db, *linked, error), 7) << error.toStdString();

    // The template receives the renamed query and the new parameter, but its LEVEL stays 5
    // although the draft holds 9.
    EXPECT_EQ(Written(templateId), (QStringList{QStringLiteral("1|Renamed"), QStringLiteral("1|Series1"),
                                                QStringLiteral("LEVEL|5;NEW|n")}));
    // Chart 7 has no query or series rows, hence the two empty strings, and keeps its own LEVEL of
    // 9.
    EXPECT_EQ(Written(7), (QStringList{QString(), QString(), QStringLiteral("LEVEL|9;NEW|n")}));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM charts WHERE CHARTID=7 AND CHARTFILE IS NULL")), 1);
    EXPECT_EQ(Load(templateId)->Chart.Title, QStringLiteral("Changed"));
    // The rewrite covers the template's content only; its name and its link to itself remain.
    EXPECT_EQ(Rows(QStringLiteral("SELECT CHARTNAME, LINKID FROM charts WHERE CHARTID=%1").arg(templateId)),
              QStringList{QStringLiteral("Template|1")});
}

// Breaking the link turns the borrowed definition into the chart's own rows, while the template
// keeps its rows for others.
TEST_P(ChartDefinitionTest, UnsharingSavesTheTemplateAsTheChartsOwn) {
    const int templateId = SaveNew(QStringLiteral("Template"));
    InsertChart(7, templateId);
    const QStringList templateRows = Written(templateId);
    int chartId = 7;
    TChartPropDlg dialog(nullptr, db, nullptr, &chartId, 101, 0, 1, false);
    ASSERT_TRUE(dialog.UnlinkBtn->isVisibleTo(&dialog));
    // Queued before the click, because the button asks for confirmation and needs the answer at
    // once.
    ui.answers.push_back(true);
    dialog.UnlinkBtnClick();
    EXPECT_EQ(ui.questions.size(), 1);
    dialog.OkBtnClick();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    // Before the save chart 7 had none of these rows; now they equal the template's, and its
    // LINKID below points to itself.
    EXPECT_EQ(Written(7), templateRows);
    EXPECT_EQ(Written(templateId), templateRows);
    EXPECT_EQ(Rows(QStringLiteral("SELECT LINKID FROM charts WHERE CHARTID=7")), QStringList{QStringLiteral("7")});
    EXPECT_EQ(Load(7)->Chart.Title, QStringLiteral("Template"));
}

TEST_P(ChartDefinitionTest, AFailedSaveRollsBackAndARetryWritesTheSameRows) {
    const int id = SaveNew(QStringLiteral("Saved"));
    const QStringList before = Written(id);
    auto draft = Load(id);
    // The checkpoint is called with the name of each step of a save. Throwing at "series" stops it
    // in the middle of the transaction, so the comparison below can show whether earlier steps
    // were undone.
    SetChartSaveCheckpoint([](const QString& step) {
        if (step == QLatin1String("series")) {
            throw EDatabaseError(QStringLiteral("injected"));
        }
    });
    QString error;
    EXPECT_EQ(SaveChartDefinition(db, *draft, error), 0);
    // The message consists of the database error, a line break and the statement that was being
    // run.
    EXPECT_TRUE(error.startsWith(QStringLiteral("injected\r\nINSERT INTO chartseries"))) << error.toStdString();
    EXPECT_EQ(Written(id), before);
    // A transaction left open would hold the failed changes and get in the way of the retry.
    EXPECT_FALSE(db->InTransaction());
    SetChartSaveCheckpoint({});
    // Uses the same draft again without loading it anew, so a failed save must leave the draft in
    // a state that can still be saved.
    ASSERT_EQ(SaveChartDefinition(db, *draft, error), id);
    EXPECT_EQ(Written(id), before);
}

TEST_P(ChartDefinitionTest, APlaceholderSurvivesPreviewAndSaveAndEachPreviewStartsFromIt) {
    TChartDefinitionDraft draft;
    // WHAT is a substitute parameter: its value replaces the placeholder in the SQL text before
    // the query runs.
    FillChart(draft, QStringLiteral("Substituted"), QStringLiteral("SELECT 1.0 AS X, :WHAT AS Y"));
    draft.Parameters.append(new TReportParameter(QStringLiteral("WHAT"), TReportParameter::ptSubstitute,
                                                 QStringLiteral("2.5"), QString()));
    TChartTemplate chart;
    QString error;
    ASSERT_TRUE(RunChartPreview(db, draft, 0, 1, 0, chart, error)) << error.toStdString();
    EXPECT_EQ(chart.Series[0].Points, (QList<TChartPoint>{{1.0, 2.5}}));
    draft.Parameters.last()->Value = QStringLiteral("3.5");
    // Had the first preview written 2.5 into the draft's SQL, no placeholder would be left and
    // this run would give 2.5 again instead of 3.5.
    ASSERT_TRUE(RunChartPreview(db, draft, 0, 1, 0, chart, error)) << error.toStdString();
    EXPECT_EQ(chart.Series[0].Points, (QList<TChartPoint>{{1.0, 3.5}}));
    EXPECT_TRUE(draft.Chart.Series[0].Points.isEmpty());  // the draft's template keeps its own points

    const int id = SaveChartDefinition(db, draft, error);
    ASSERT_GT(id, 0) << error.toStdString();
    // The stored query keeps the placeholder and not the value of the last preview, so the
    // parameter can still be changed after loading.
    EXPECT_EQ(Load(id)->Queries[0].Sql, QStringLiteral("SELECT 1.0 AS X, :WHAT AS Y"));

    TStoredChart stored;
    // Loading the stored chart for display substitutes the saved value, the last one set, and so
    // gives the same point as the second preview.
    ASSERT_TRUE(LoadStoredChart(db, id, 101, 0, 1, 0, 0, stored, error)) << error.toStdString();
    EXPECT_EQ(stored.Chart.Series[0].Points, (QList<TChartPoint>{{1.0, 3.5}}));
    EXPECT_EQ(std::tie(stored.Width, stored.Height), std::make_tuple(320, 240));
}

TEST_P(ChartDefinitionTest, APreviewRunsItsQueriesReadOnly) {
    TChartDefinitionDraft draft;
    FillChart(draft, QStringLiteral("Writing"), QStringLiteral("DELETE FROM charts"));
    // Puts one row into the table, so that a DELETE that got through would be seen in the final
    // count.
    SaveNew(QStringLiteral("Kept"));
    TChartTemplate chart;
    QString error;
    EXPECT_FALSE(RunChartPreview(db, draft, 0, 1, 0, chart, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM charts")), 1);
}

// Two routes stored a writing query: a chart archive, and a substitute-text parameter
// changed after the query passed its test. Both are refused at save, naming the query;
// nothing is written and nothing deleted.
TEST_P(ChartDefinitionTest, AWritingQueryFromAnArchiveOrASubstitutedParameterIsRefusedAtSave) {
    SaveNew(QStringLiteral("Kept"));
    // Accepts either of two wordings, because the databases phrase the refusal differently, and
    // requires the query's name so the user can find it in the list.
    const auto refusedNamingValues = [](const QString& error) {
        return error.contains(QStringLiteral("\"Values\"")) &&
               (error.contains(QStringLiteral("readonly database")) ||
                error.contains(QStringLiteral("read-only transaction")));
    };
    TChartDefinitionDraft source;
    FillChart(source, QStringLiteral("Deleting"), QStringLiteral("DELETE FROM charts"));
    QMap<QString, QByteArray> members;
    for (const ZipMember& member : ChartArchiveMembers(source)) {
        members.insert(member.name, member.content);
    }
    TChartDefinitionDraft imported;
    imported.LocationId = 101;
    // The import itself accepts the writing query, as it only reads the definition; the refusal
    // comes from the save.
    ASSERT_TRUE(ImportChartArchive(members, QStringLiteral("deleting.jcd"), {}, db->Dialect, imported).Loaded);
    QString error;
    EXPECT_EQ(SaveChartDefinition(db, imported, error), 0);
    EXPECT_TRUE(refusedNamingValues(error)) << error.toStdString();

    TChartDefinitionDraft substituted;
    // The entire query text is a substitute parameter, so the stored SQL ":Q" alone says nothing
    // about what will run.
    FillChart(substituted, QStringLiteral("Substituted"), QStringLiteral(":Q"));
    substituted.Parameters.append(new TReportParameter(QStringLiteral("Q"), TReportParameter::ptSubstitute,
                                                       QStringLiteral("SELECT 1 AS x"), QString()));
    TChartTemplate chart;
    ASSERT_TRUE(RunChartPreview(db, substituted, 0, 1, 0, chart, error)) << error.toStdString();
    // Changed after the preview has passed, so the save cannot rely on that earlier run and has to
    // test the query with the current value put in.
    substituted.Parameters.last()->Value = QStringLiteral("DELETE FROM charts");
    EXPECT_EQ(SaveChartDefinition(db, substituted, error), 0);
    EXPECT_TRUE(refusedNamingValues(error)) << error.toStdString();
    // Only the chart saved at the start is there: neither draft was stored and neither DELETE took
    // effect.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM charts")), 1);
    EXPECT_FALSE(db->InTransaction());
}

TEST_P(ChartDefinitionTest, AnOldBinaryTemplateOpensTheDefaultWithTheMessage) {
    const int id = SaveNew(QStringLiteral("Old"));
    TADOQuery update(db);
    update.SetSQL(QStringLiteral("UPDATE charts SET CHARTFILE=:f WHERE CHARTID=%1").arg(id));
    // The length is passed explicitly since the content is binary; 4 + 1 + 6 bytes make 11.
    SetBlobParam(update.Parameters, QStringLiteral("f"), QByteArray("TPF0\x0bTChart", 11));
    update.ExecSQL();
    QString error;
    // Passes an error pointer because loading this chart reports a message. The draft is still
    // usable, with a default template and its query intact.
    auto draft = Load(id, &error);
    EXPECT_EQ(error, QLatin1String(kOldChartTemplateMessage));
    EXPECT_EQ(draft->Chart, TChartTemplate());
    EXPECT_EQ(draft->Queries.size(), 1);
}

TEST_P(ChartDefinitionTest, TheDialogShowsTheChartAndSavesThroughTheRegistry) {
    const int id = SaveNew(QStringLiteral("Shown"));
    // The stored text is not a clean integer. The grid is expected to show the leading number, 12,
    // and to show the type 6 value 2.50 as 2.5.
    Exec(QStringLiteral("UPDATE chartparams SET PARVALUE='12abc' WHERE CHARTID=%1").arg(id));
    Exec(QStringLiteral("INSERT INTO chartparams (CHARTID, PARNAME, PARTYPE, PARVALUE) VALUES (%1, 'RATE', 6, '2.50')")
             .arg(id));
    ui.dialogs.push_back([](QDialog& shown) {
        auto& dialog = dynamic_cast<TChartPropDlg&>(shown);
        EXPECT_EQ(dialog.prmGrid->topLevelItem(0)->text(1), QStringLiteral("12"));
        EXPECT_EQ(dialog.prmGrid->topLevelItem(1)->text(1), QStringLiteral("2.5"));
        dialog.qryBox->setCurrentRow(0);
        EXPECT_FALSE(dialog.qryDelBtn->isEnabled());  // Series1 uses it
        EXPECT_TRUE(dialog.qryCloneBtn->isEnabled());
        EXPECT_FALSE(dialog.LinkGroup->isVisibleTo(&dialog));
        dialog.nameEdit->clear();
        // The empty name makes OK refuse and mark the field. The dialog stays open, so the same
        // instance can be corrected and tried again.
        dialog.OkBtnClick();
        EXPECT_TRUE(MarkedRed(dialog.nameEdit));
        dialog.nameEdit->setText(QStringLiteral("Renamed"));
        dialog.FixedPeriodCB->setChecked(true);
        // 75 minutes is no valid time, so OK has to refuse once more, this time at the period
        // field.
        dialog.FixedPeriodEdit->setText(QStringLiteral("12:75:00"));
        dialog.OkBtnClick();
        EXPECT_TRUE(MarkedRed(dialog.FixedPeriodEdit));
        dialog.FixedPeriodEdit->setText(QStringLiteral("01:30:00"));
        dialog.OkBtnClick();
        return dialog.result();
    });
    int chartId = id;
    TDialogRequest request;
    request.database = db;
    // The dialog reads the chart id through this pointer, which is why it must outlive the Show
    // call; for an existing chart the id stays the same.
    request.objectId = &chartId;
    request.locationId = 101;
    request.periodStart = 0;
    request.periodEnd = 1;
    ASSERT_EQ(DesktopDialogs().Show(QStringLiteral("TChartPropDlg"), request), QDialog::Accepted);
    EXPECT_EQ(chartId, id);
    // 01:30:00 is 90 of the 1440 minutes of a day, 0.0625. Formatting the expected value with 15
    // digits gives the same text as the row.
    EXPECT_EQ(Rows(QStringLiteral("SELECT CHARTNAME, FIXEDPERIOD FROM charts WHERE CHARTID=%1").arg(id)),
              QStringList{QStringLiteral("Renamed|%1").arg(90.0 / 1440, 0, 'g', 15)});
}

TEST_P(ChartDefinitionTest, ANonAdministratorChangesParametersOnlyAndKeepsSupervisors) {
    const int id = SaveNew(QStringLiteral("Restricted"));
    int chartId = id;
    // The last argument opens the dialog in restricted mode; the other tests pass false.
    TChartPropDlg dialog(nullptr, db, nullptr, &chartId, 101, 0, 1, true);
    // Selects a query and a parameter first, so that the disabled buttons are due to the
    // restriction and not to an empty selection.
    dialog.qryBox->setCurrentRow(0);
    dialog.prmGrid->setCurrentItem(dialog.prmGrid->topLevelItem(0));
    EXPECT_FALSE(dialog.qryAddBtn->isEnabled());
    EXPECT_FALSE(dialog.qryCloneBtn->isEnabled());
    EXPECT_FALSE(dialog.qryChangeBtn->isEnabled());
    EXPECT_FALSE(dialog.qryDelBtn->isEnabled());
    EXPECT_FALSE(dialog.ParAddBtn->isEnabled());
    EXPECT_FALSE(dialog.ParDelBtn->isEnabled());
    EXPECT_TRUE(dialog.ParChangeBtn->isEnabled());
    dialog.DispBox->item(1)->setCheckState(Qt::Checked);
    dialog.OkBtnClick();
    // The test ticks a single box, yet the stored value is 5, that is 4 + 1: a second right is set
    // along with it.
    EXPECT_EQ(Rows(QStringLiteral("SELECT DISPLAYRIGHT FROM charts WHERE CHARTID=%1").arg(id)),
              QStringList{QStringLiteral("5")});
    SaveScreenshot(dialog, QStringLiteral("chart_properties_restricted"));
}

TEST_P(ChartDefinitionTest, EditChartBindsASeriesToAnotherQueryAndFreesTheFirst) {
    const int id = SaveNew(QStringLiteral("Edited"));
    int chartId = id;
    TChartPropDlg dialog(nullptr, db, nullptr, &chartId, 101, 0, 1, false);
    dialog.qryBox->setCurrentRow(0);
    // Cloning adds a second query at index 1, which gives the series something else to be bound
    // to.
    dialog.qryCloneBtnClick();
    EXPECT_EQ(dialog.qryBox->count(), 2);
    ui.dialogs.push_back([](QDialog& shown) {
        auto& editor = dynamic_cast<TChartEditorDlg&>(shown);
        editor.SeriesList->setCurrentRow(0);
        // The bound query's columns are offered as the series' fields.
        auto* xField = qobject_cast<QComboBox*>(editor.SeriesForm->Field(QStringLiteral("X field")));
        EXPECT_GE(xField->findText(QStringLiteral("Y"), Qt::MatchFixedString), 0);
        // SeriesQuery returns a reference, so assigning 1 moves the first series from the original
        // query to the clone.
        editor.SeriesQuery(0) = 1;
        // Adds a series without choosing a query for it, to see how an unbound series is saved.
        editor.SeriesAddBtnClick();
        editor.Chart().Title = QStringLiteral("Edited title");
        editor.OkBtnClick();
        return editor.result();
    });
    dialog.chartBtnClick();
    dialog.qryBox->setCurrentRow(0);
    // No series uses the first query any more, so it may be deleted now.
    EXPECT_TRUE(dialog.qryDelBtn->isEnabled());
    dialog.OkBtnClick();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    // Query ids start at 1, so index 1 is stored as 2. The unbound second series has no row here,
    // but it is part of the template and is counted after loading below.
    EXPECT_EQ(Written(id)[1], QStringLiteral("2|Series1"));
    auto loaded = Load(id);
    EXPECT_EQ(loaded->Chart.Title, QStringLiteral("Edited title"));
    EXPECT_EQ(loaded->Chart.Series.size(), 2);
}

TEST_P(ChartDefinitionTest, TheLauncherOpensTheChartWindows) {
    for (const char* name : {"chart_properties", "chart_editor"}) {
        std::unique_ptr<QWidget> window = LaunchableWindows().Create(QLatin1String(name), fixture);
        ASSERT_TRUE(window) << name;
        SaveScreenshot(*window, QLatin1String(name));
    }
    // SetUp emptied this table, so the row comes from the launcher. One row after two windows
    // means the second did not add another chart query.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM chartqueries")), 1);
}

// Runs each TEST_P above once per available database and puts the backend's name into the test
// name.
INSTANTIATE_TEST_SUITE_P(Db, ChartDefinitionTest, ::testing::ValuesIn(::qorv::testing::AvailableBackends()),
                         ::qorv::testing::BackendName);

TEST(ChartDefinitionRulesTest, FixedPeriods) {
    // 24:00:00 counts as a full day, so 2 days with it give 3.0, and 01:30:00 gives 90/1440. An
    // invalid time such as 12:75:00 or 24:00:01 makes the whole period 0, even when days are set.
    const struct {
        int days;
        const char* time;
        double expected;
    } cases[] = {{2, "24:00:00", 3.0}, {0, "00:00:00", 0}, {1, "12:75:00", 0}, {0, "01:30:00", 90.0 / 1440},
                 {1, "24:00:01", 0}, {3, "00:00:00", 3.0}};
    for (const auto& c : cases) {
        TChartDefinitionDraft draft;
        draft.UseFixedPeriod = true;
        draft.FixedDays = c.days;
        draft.FixedTime = QLatin1String(c.time);
        EXPECT_NEAR(FixedPeriodOfDraft(draft), c.expected, 1e-12) << c.days << " " << c.time;
    }
    int days = 0;
    QString time;
    // The reverse direction: the fraction 0.25 becomes 06:00:00.
    SplitFixedPeriod(2.25, days, time);
    EXPECT_EQ(days, 2);
    EXPECT_EQ(time, QStringLiteral("06:00:00"));
}

TEST(ChartDefinitionRulesTest, DisplayShortcuts) {
    // The first and last entries are shortcuts. With both set, the first wins: entries 1 to 4 are
    // switched on and both shortcuts are cleared.
    std::array<bool, 6> anybody{true, false, true, false, false, true};
    ApplyDisplayShortcuts(anybody);
    EXPECT_EQ(anybody, (std::array<bool, 6>{false, true, true, true, true, false}));
    // The last entry alone clears entries 1 to 4 but, unlike the first, remains set itself.
    std::array<bool, 6> nobody{false, true, true, false, false, true};
    ApplyDisplayShortcuts(nobody);
    EXPECT_EQ(nobody, (std::array<bool, 6>{false, false, false, false, false, true}));
}

TEST(ChartDefinitionRulesTest, QueryListCountersClonesAndDeletes) {
    TChartDefinitionDraft draft;
    AddDraftQuery(draft, QStringLiteral("Level values"), QStringLiteral("SELECT 1"), 60, 0);
    // Spaces turn into underscores and a three-digit counter is appended.
    EXPECT_EQ(draft.Queries[0].ComponentName, QStringLiteral("Level_values_Q001"));
    TChartSeries series;
    series.Name = QStringLiteral("Series1");
    draft.Chart.Series.append(series);
    // Binds under a lower-case name and looks it up as "Series1" further down, since case does not
    // matter for series names.
    BindSeries(draft, QStringLiteral("series1"), 0);
    ChangeDraftQuery(draft, 0, QStringLiteral("A"), QStringLiteral("SELECT 2"), 60, 0);
    // Each change takes the next number, even for the same query, so a component name is not used
    // twice in this draft.
    EXPECT_EQ(draft.Queries[0].ComponentName, QStringLiteral("A_Q002"));
    ChangeDraftQuery(draft, 0, QStringLiteral("B"), QStringLiteral("SELECT 3"), 60, 0);
    EXPECT_EQ(draft.Queries[0].ComponentName, QStringLiteral("B_Q003"));
    EXPECT_EQ(BoundQueryIndex(draft, QStringLiteral("Series1")), 0);  // renames keep the binding
    // Refused, as Series1 is still bound to this query.
    EXPECT_FALSE(DeleteDraftQuery(draft, 0));

    // The prefix "Clone of: " has 10 characters, so 35 more would make 45; the name is cut to 40
    // and the prefix stays whole.
    draft.Queries[0].Name = QString(35, QLatin1Char('x'));
    CloneDraftQuery(draft, 0);
    EXPECT_EQ(draft.Queries[1].Name.size(), 40);
    EXPECT_TRUE(draft.Queries[1].Name.startsWith(QStringLiteral("Clone of: ")));
    // The clone does not take over the original's series, so it can be deleted at once.
    EXPECT_TRUE(DeleteDraftQuery(draft, 1));
    // Index -1 removes the binding, after which the last query can be deleted too.
    BindSeries(draft, QStringLiteral("Series1"), -1);
    EXPECT_TRUE(DeleteDraftQuery(draft, 0));
}

}  // namespace
