// Chart definition archives: the settings member, the template member and the import
// rules, on drafts (no form, no database).
#include <gtest/gtest.h>

#include "desktop/chartsreports/archives/archive_sections.h"

#include <QTemporaryDir>

#include "desktop/chartsreports/archives/chart_archive.h"
#include "desktop/chartsreports/archives/sql_null_function.h"
#include "desktop/chartsreports/charts/chart_definition_draft.h"
#include "desktop/chartsreports/charts/chart_definition_rules.h"
#include "reportengine/package/archive_text.h"
#include "reportengine/package/zip_members.h"

namespace {

// A series with nothing but a name set, which is what BindSeries and BoundQueryIndex look it up
// by.
TChartSeries ArchiveTestSeries(const QString& name) {
    TChartSeries series;
    series.Name = name;
    return series;
}

// Two queries: the first feeds series 1 and 3, the second series 2.
void FillArchiveTestDraft(TChartDefinitionDraft& draft) {
    // The umlaut exercises the text encoding, and the line break in the description below has to
    // survive a format made of one-line entries.
    draft.Name = QStringLiteral("Levels ä");
    draft.Description = QStringLiteral("first line\nsecond line");
    draft.DisplayRight = 0x0A;
    draft.Instrument = true;
    draft.Width = 640;
    draft.Height = 480;
    draft.RefreshRate = 30;
    draft.UseFixedPeriod = true;
    // Two days plus 24:00:00 make 3.0 days. The archive stores only the sum, so the import gives
    // back 3 days and 00:00:00 instead of the values set here.
    draft.FixedDays = 2;
    draft.FixedTime = QStringLiteral("24:00:00");
    draft.Chart.Series = {ArchiveTestSeries(QStringLiteral("S1")), ArchiveTestSeries(QStringLiteral("S2")),
                          ArchiveTestSeries(QStringLiteral("S3"))};
    // The line break inside the SQL checks that a query spread over several lines is put together
    // again. It already uses COALESCE, so the import has no null function to rewrite and the text
    // can be compared as it is.
    AddDraftQuery(draft, QStringLiteral("Level"), QStringLiteral("SELECT a,\nCOALESCE(b, 0) FROM t"), 90, 5);
    AddDraftQuery(draft, QStringLiteral("Flow"), QStringLiteral("SELECT c FROM u"), 60, 0);
    BindSeries(draft, QStringLiteral("S1"), 0);
    BindSeries(draft, QStringLiteral("S3"), 0);
    BindSeries(draft, QStringLiteral("S2"), 1);
    // The semicolon in the description is also the field separator of a parameter line, so this
    // value comes back whole only if the description is quoted.
    draft.Parameters.append(new TReportParameter(QStringLiteral("TAGCODE"), 1, QStringLiteral("T1"),
                                                 QStringLiteral("tag; one")));
    // Type 6 values are written with six decimals; "2.500000" is already in that form and can be
    // compared unchanged after the import.
    draft.Parameters.append(new TReportParameter(QStringLiteral("LIMIT"), 6, QStringLiteral("2.500000"),
                                                 QStringLiteral("limit")));
}

// Builds an archive that holds a settings member and no template. The name argument lets a test
// use the old member name instead.
QMap<QString, QByteArray> SettingsOnly(const QString& text, const char* name = kChartArchiveSettingsMember) {
    return {{QString::fromLatin1(name), text.toUtf8()}};
}

}  // namespace

// Writes a draft to a real zip file, reads it back into an empty draft and compares field by
// field, so both the text format and the zip layer are covered.
TEST(ChartArchiveTest, RoundTripThroughAZipFileKeepsTheDefinition) {
    TChartDefinitionDraft source;
    FillArchiveTestDraft(source);
    const QString settings = ChartArchiveSettingsText(source);
    EXPECT_TRUE(settings.contains(QStringLiteral("fixedperiod=3.000000"))) << settings.toStdString();
    // The positions prove that each binding stands in the section of its query. The number is the
    // series' place in the chart, not within the query: QUERY1 holds series1 and series3, QUERY2
    // holds series2.
    const qsizetype query1 = settings.indexOf(QStringLiteral("[QUERY1]"));
    const qsizetype query2 = settings.indexOf(QStringLiteral("[QUERY2]"));
    EXPECT_GT(settings.indexOf(QStringLiteral("series1=S1"), query1), query1);
    EXPECT_LT(settings.indexOf(QStringLiteral("series3=S3"), query1), query2);
    EXPECT_GT(settings.indexOf(QStringLiteral("series2=S2"), query2), query2);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("levels.jcd"));
    ASSERT_TRUE(WriteZipMembers(path, ChartArchiveMembers(source)));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QMap<QString, QByteArray> members;
    ASSERT_TRUE(ReadZipMembers(file.readAll(), ChartArchiveMemberNames(), &members));

    TChartDefinitionDraft target;
    // The empty map means that no current parameter values are passed in, and 1 is the dialect for
    // null functions.
    const TChartArchiveImport result = ImportChartArchive(members, QStringLiteral("levels.jcd"), {}, 1, target);
    ASSERT_TRUE(result.Loaded);
    EXPECT_TRUE(result.TemplateReplaced);
    EXPECT_EQ(target.Name, source.Name);
    EXPECT_EQ(target.Description, source.Description);
    EXPECT_EQ(target.DisplayRight, 0x0A);
    EXPECT_TRUE(target.Instrument);
    EXPECT_EQ(target.Width, 640);
    EXPECT_EQ(target.Height, 480);
    EXPECT_EQ(target.RefreshRate, 30);
    EXPECT_TRUE(target.UseFixedPeriod);
    // The stored 3.000000 splits into 3 whole days and no remaining time, so the 24:00:00 of the
    // source does not return.
    EXPECT_EQ(target.FixedDays, 3);
    EXPECT_EQ(target.FixedTime, QStringLiteral("00:00:00"));
    ASSERT_EQ(target.Queries.size(), 2);
    EXPECT_EQ(target.Queries[0].Name, QStringLiteral("Level"));
    EXPECT_EQ(target.Queries[0].Sql, source.Queries[0].Sql);
    EXPECT_EQ(target.Queries[0].BaseTimeout, 90);
    EXPECT_EQ(target.Queries[0].DayTimeout, 5);
    // Component names are built anew from the query name and a running number; Flow is the second
    // query, hence Q002.
    EXPECT_EQ(target.Queries[1].ComponentName, QStringLiteral("Flow_Q002"));
    EXPECT_EQ(BoundQueryIndex(target, QStringLiteral("S1")), 0);
    EXPECT_EQ(BoundQueryIndex(target, QStringLiteral("S3")), 0);
    EXPECT_EQ(BoundQueryIndex(target, QStringLiteral("S2")), 1);
    ASSERT_EQ(target.Parameters.size(), 2);
    EXPECT_EQ(target.Parameters[0]->Name, QStringLiteral("TAGCODE"));
    EXPECT_EQ(target.Parameters[0]->Description, QStringLiteral("tag; one"));
    EXPECT_EQ(target.Parameters[1]->Type, 6);
    EXPECT_EQ(target.Parameters[1]->Value, QStringLiteral("2.500000"));
    // Without a passed-in value the parameter keeps the archive's value and is marked as edited.
    // The next test shows the opposite case.
    EXPECT_TRUE(target.Parameters[1]->Edited);
}

TEST(ChartArchiveTest, ParameterLinesTypesAndGridValues) {
    // The five lines cover the parsing rules. param1 has only three fields and param4 is empty, so
    // both are skipped; param2 has a fifth field, which is ignored; param5 has a type that is no
    // number and becomes type 0. Three parameters remain.
    const QString text = QStringLiteral(
        "[SETTINGS]\ntype=CHART\n[PARAMS]\nparam1=short;1;x\nparam2=FIVE;3;7;\"d\";extra\n"
        "param3=Limit;6;1.5;\"l\"\nparam4=\nparam5=Plain;abc;v;\"p\"\n");
    TChartDefinitionDraft draft;
    const TChartArchiveImport result = ImportChartArchive(
        SettingsOnly(text), QStringLiteral("file.jcd"), {{QStringLiteral("limit"), QStringLiteral("4.25")}}, 2, draft);
    ASSERT_TRUE(result.Loaded);
    // The settings carry no name entry, so the archive's file name takes its place.
    EXPECT_EQ(draft.Name, QStringLiteral("file.jcd"));
    ASSERT_EQ(draft.Parameters.size(), 3);
    EXPECT_EQ(draft.Parameters[0]->Name, QStringLiteral("FIVE"));
    EXPECT_EQ(draft.Parameters[0]->Type, 3);
    EXPECT_EQ(draft.Parameters[0]->Description, QStringLiteral("d"));
    // The passed-in key "limit" matches the parameter "Limit" regardless of case. Its 4.25
    // replaces the archive's 1.5, is formatted with six decimals for type 6, and leaves Edited
    // unset.
    EXPECT_EQ(draft.Parameters[1]->Value, QStringLiteral("4.250000"));
    EXPECT_FALSE(draft.Parameters[1]->Edited);
    EXPECT_EQ(draft.Parameters[2]->Type, 0);
}

TEST(ChartArchiveTest, TypeFallbackNamesAndOldTemplates) {
    TChartDefinitionDraft report;
    report.Name = QStringLiteral("kept");
    // A settings member of another type is refused before anything is copied: name=x must not
    // reach the draft.
    EXPECT_FALSE(ImportChartArchive(SettingsOnly(QStringLiteral("[SETTINGS]\ntype=report\nname=x\n")), {}, {}, 1, report)
                     .Loaded);
    EXPECT_EQ(report.Name, QStringLiteral("kept"));
    EXPECT_FALSE(ImportChartArchive({}, {}, {}, 1, report).Loaded);

    // Uses the old member names, which the import accepts when the current ones are absent.
    QMap<QString, QByteArray> old =
        SettingsOnly(QStringLiteral("[SETTINGS]\ntype=chart\nname=Old\n[QUERIES]\nname1=Q\n[QUERY1]\nline1=SELECT 1\n"),
                     kChartArchiveOldSettingsMember);
    // A binary template cannot be taken over, but that does not refuse the archive. Name and
    // queries are still loaded, TemplateReplaced stays false and TemplateMessage tells why.
    old.insert(QString::fromLatin1(kChartArchiveOldTemplateMember), QByteArray("TPF0\x01\x02 binary", 14));
    TChartDefinitionDraft draft;
    const TChartArchiveImport result = ImportChartArchive(old, {}, {}, 1, draft);
    EXPECT_TRUE(result.Loaded);
    EXPECT_FALSE(result.TemplateReplaced);
    EXPECT_FALSE(result.TemplateMessage.isEmpty());
    EXPECT_EQ(draft.Name, QStringLiteral("Old"));
    ASSERT_EQ(draft.Queries.size(), 1);
    EXPECT_EQ(draft.Queries[0].Sql, QStringLiteral("SELECT 1"));
}

// A number outside its field's range, more than an archive may hold, or no settings at
// all refuse the archive with a message naming the value; the draft stays as it was.
TEST(ChartArchiveTest, ValuesOutOfRangeOversizedAndEmptyArchivesAreRefusedAndChangeNothing) {
    QString tooManyLines = QStringLiteral("[SETTINGS]\ntype=chart\n[DESCRIPTION]\n");
    // Goes exactly one line past the limit; the expected message names the count, 200001.
    for (int n = 1; n <= kArchiveMaxLines + 1; ++n) {
        tooManyLines += QStringLiteral("line%1=x\n").arg(n);
    }
    // Each case pairs a settings text with the part its error message must quote. Several of the
    // values are valid numbers, so only a range check can refuse them.
    const struct {
        const char* trace;
        QString settings;
        const char* named;
    } cases[] = {
        {"huge fixed period", "[SETTINGS]\ntype=chart\nfixedperiod=1e20\n", "fixedperiod=1e20"},
        {"infinite fixed period", "[SETTINGS]\ntype=chart\nfixedperiod=inf\n", "fixedperiod=inf"},
        {"fixed period of 40 days", "[SETTINGS]\ntype=chart\nfixedperiod=40.5\n", "fixedperiod=40.5"},
        {"height", "[SETTINGS]\ntype=chart\nheight=0\n", "height=0"},
        {"day time-out", "[SETTINGS]\ntype=chart\n[QUERIES]\nname1=q\n[QUERY1]\ndaytimeout=2147483647\n",
         "daytimeout=2147483647"},
        {"too many lines", tooManyLines, "200001"},
        {"no settings", "", "no chart settings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trace);
        TChartDefinitionDraft draft;
        // Starts from a filled draft in every round, so that a partly applied import would show up
        // as a changed name or count.
        FillArchiveTestDraft(draft);
        const TChartArchiveImport result = ImportChartArchive(SettingsOnly(c.settings), {}, {}, 1, draft);
        EXPECT_FALSE(result.Loaded);
        EXPECT_TRUE(result.Error.contains(QLatin1String(c.named))) << result.Error.toStdString();
        EXPECT_TRUE(draft.Name.startsWith(QLatin1String("Levels")));
        EXPECT_EQ(draft.Queries.size(), 2);
        EXPECT_EQ(draft.Parameters.size(), 2);
    }
    TChartDefinitionDraft draft;
    // A value inside the range, against the 40.5 refused above: 31.5 is accepted and gives 31
    // whole days.
    const TChartArchiveImport edge = ImportChartArchive(
        SettingsOnly(QStringLiteral("[SETTINGS]\ntype=chart\nfixedperiod=31.5\nwidth=1280\n")), {}, {}, 1, draft);
    EXPECT_TRUE(edge.Loaded) << edge.Error.toStdString();
    EXPECT_EQ(draft.FixedDays, 31);
    EXPECT_EQ(draft.Width, 1280);
}

// A chart of many series fed by a few queries keeps every binding through an archive.
TEST(ChartArchiveTest, ManySeriesKeepTheirQueriesThroughAnArchive) {
    TChartDefinitionDraft source;
    for (int q = 0; q < 3; ++q) {
        AddDraftQuery(source, QStringLiteral("Q%1").arg(q), QStringLiteral("SELECT %1").arg(q), 60, 0);
    }
    // Binds the series to the three queries in turn: S1 to query 0, S2 to query 1, S3 to query 2,
    // S4 to query 0 again.
    for (int s = 0; s < 300; ++s) {
        source.Chart.Series.append(ArchiveTestSeries(QStringLiteral("S%1").arg(s + 1)));
        BindSeries(source, QStringLiteral("S%1").arg(s + 1), s % 3);
    }
    // Skips the zip file and passes the members straight to the import, since only the settings
    // and template texts matter here.
    QMap<QString, QByteArray> members;
    for (const ZipMember& member : ChartArchiveMembers(source)) {
        members.insert(member.name, member.content);
    }
    TChartDefinitionDraft draft;
    ASSERT_TRUE(ImportChartArchive(members, {}, {}, 1, draft).Loaded);
    ASSERT_EQ(draft.Bindings.size(), 300);
    // Samples every 37th series. As 37 % 3 is 1, the expected query changes from one sample to the
    // next. The lower-case "s" also checks that series names are found regardless of case.
    for (int s = 0; s < 300; s += 37) {
        EXPECT_EQ(BoundQueryIndex(draft, QStringLiteral("s%1").arg(s + 1)), s % 3) << s;
    }
}

// Dialects 1 and 2 get COALESCE, dialect 3 gets NVL. Only a whole name followed by a bracket
// counts: "nvl (b,1)" turns into "COALESCE(b,1)", losing the gap, while MYNVL, NVL_X, ISNULLABLE
// and the operator IS NULL stay untouched.
TEST(ChartArchiveTest, NullFunctionCallsFollowTheDialect) {
    struct Case {
        const char* sql;
        int dialect;
        const char* expected;
    } const cases[] = {
        {"SELECT NVL(a,0), nvl (b,1) FROM t", 1, "SELECT COALESCE(a,0), COALESCE(b,1) FROM t"},
        {"SELECT ISNULL(a,0), IsNull\t(b,1) FROM t", 2, "SELECT COALESCE(a,0), COALESCE(b,1) FROM t"},
        {"SELECT ENVLEVEL, MYNVL(a), NVL_X(b), ISNULLABLE FROM t", 1, "SELECT ENVLEVEL, MYNVL(a), NVL_X(b), ISNULLABLE FROM t"},
        {"SELECT ISNULL(a,0), NVL(b,0), ENVLEVEL FROM t", 3, "SELECT NVL(a,0), NVL(b,0), ENVLEVEL FROM t"},
        {"WHERE x IS NULL", 1, "WHERE x IS NULL"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AdaptNullFunctionCalls(QString::fromLatin1(c.sql), c.dialect), QString::fromLatin1(c.expected)) << c.sql;
    }
}

TEST(ChartArchiveTest, SettingsTextIsUtf8OrElseWindows1252) {
    EXPECT_EQ(DecodeArchiveText(EncodeArchiveText(QStringLiteral("Füllstand €"))), QStringLiteral("Füllstand €"));
    // A lone byte FC is not valid UTF-8, so decoding falls back to Windows-1252. There 80 is the
    // euro sign, which plain Latin-1 would not give.
    EXPECT_EQ(DecodeArchiveText(QByteArray("F\xFCllstand \x80", 11)), QStringLiteral("Füllstand €"));
}
