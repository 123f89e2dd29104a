/*
 * Runs RunImport against a real database and judges each run by reading the tables back with SQL.
 * The helper Run ties a reader to the settings and text lines, and the run writes new tag ids into
 * the same FileProperties object, so the checks after it can look tags up by those ids. Rows
 * flattens query results into strings, which lets one comparison cover whole rows. The failure
 * tests check the opposite side: after a refused record or commit, the counts of tags and values
 * equal those of the untouched fixture and no transaction stays open.
 */
#include <gtest/gtest.h>

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "desktop/datatools/import/file_properties.h"
#include "desktop/datatools/import/import_lines.h"
#include "desktop/datatools/import/import_reader.h"
#include "desktop/datatools/import/import_run.h"
#include "desktop/datatools/import/stored_import_properties.h"
#include "tests/desktop/support/desktop_fixture.h"

// The import run into the fixture's location: tags made at their first value, values
// stored once, and nothing left behind by a run that fails.
namespace {

using qorv::testing::DatabaseTest;

class ImportRunTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        fixture = qorv::testing::StartFromDesktopFixture(*this);
        ASSERT_FALSE(HasFatalFailure());
        // A database from before the wizard: reading adds the column.
        EXPECT_EQ(ReadLocationImportProperties(db, fixture.locationId), QString());
    }

    // Runs the import of the lines with the settings; false with the error text.
    bool Run(FileProperties& properties, const QStringList& lines, TImportMode mode = TImportMode::Import,
             const QString& script = QString()) {
        // The reader gets pointers to the settings and to the lines, so both must outlive it; here
        // all of them live until RunImport has returned.
        TImportReader reader;
        const TImportLines source(lines);
        reader.SetSource(&properties, &source);
        reader.SetPhrases(properties.IncludeFilter, properties.ExcludeFilter);
        // A refused date format fails the test but does not stop it, so the run below still
        // happens and its own result is reported too.
        EXPECT_TRUE(reader.DateParser.SetFormat(properties.DateTimeFormat));
        return RunImport(db, fixture.locationId, properties, reader, script, mode, error);
    }

    // Joins the columns of a row with '|' and keeps the order of the query, so a statement that
    // gives several rows needs an ORDER BY to compare reliably.
    QStringList Rows(const QString& sql) {
        TADOQuery query(db);
        query.SetSQL(sql);
        query.Open();
        QStringList rows;
        for (; !query.Eof(); query.Next()) {
            QStringList columns;
            for (int column = 0; column < query.FieldCount(); ++column)
                columns << query.Fields(column)->AsString();
            rows << columns.join(QLatin1Char('|'));
        }
        return rows;
    }
    // Reads the first column of the first row; a result without rows gives 0 through value(0) on
    // the empty list.
    int Count(const QString& sql) { return Rows(sql).value(0).toInt(); }

    TLaunchFixture fixture;
    QString error;
};

// Semicolons, names and units rows, comma decimals and two hours of time zone.
const char kImportRunSettings[] =
    "FLDSEP=59&DECSEP=44&DTF=\"dd/mm/yyyy hh:nn:ss\"&TZ=7200&TNR=1&TUR=2&FRR=3&LRR=1&DATEP=1&TIMEP=1"
    "&TAGS=0,\"Create new database Tag\",2,8,\"Wind dir\",\"WDIR\",\"°\",1.000000,0.000000,0,0;"
    "0,\"Create new database Tag\",3,8,\"Heading\",\"HDG\",\"Dir\",1.000000,0.000000,0,0;"
    "0,\"Create new database Tag\",4,8,\"Air\",\"AIR\",\"°C\",2.000000,0.000000,0,0";

// Two header rows, then data with gaps: the 11:00 record has no wind direction, the fifth line is
// empty, and the 12:00 record has no air value. Wind dir and Air therefore end up with two values
// each.
const QStringList kImportRunLines{"Time;Wind dir;Heading;Air", ";°;Dir;°C", "01/03/2026 10:00:00;350,5;12;1,25",
                         "01/03/2026 11:00:00;;13;1.001,5", "", "01/03/2026 12:00:00;10;14;"};

TEST_P(ImportRunTest, NewTagsGetTheirTypesAndTheValuesTheShiftedTimes) {
    FileProperties properties{QString::fromUtf8(kImportRunSettings)};
    ASSERT_TRUE(Run(properties, kImportRunLines, TImportMode::Import, "return sRawData;")) << qPrintable(error);
    // The new tags follow the fixture's ten.
    EXPECT_EQ(Rows("SELECT TAGCODE, TAGNAME, TAGTYPE, HILIM, HIHILIM FROM TAGS WHERE TAGID>1010 ORDER BY TAGID"),
              (QStringList{"WDIR|Wind dir|6|360|360", "HDG|Heading|6|360|360", "AIR|Air|0|100|100"}));
    EXPECT_EQ(Rows("SELECT PARCODE, UNIT FROM PARAMS WHERE PARCODE IN ('°', 'DIR', '°C') ORDER BY PARID"),
              (QStringList{"°|°", "DIR|Dir", "°C|°C"}));
    EXPECT_EQ(properties.GetTag(2)->TagText, "Air");
    const int airId = properties.GetTag(2)->TagId;
    TADOQuery query(db);
    query.SetSQL("SELECT TIMEOFMEASUREMENT, MEASUREDVALUE FROM MEASUREMENTS WHERE TAGID=:id ORDER BY TIMEOFMEASUREMENT");
    SetQueryParam(query.Parameters, "id", airId, false, 0);
    QStringList values;
    for (query.Open(); !query.Eof(); query.Next())
        values << FormatDateTime("yyyy-mm-dd hh:nn", query.Fields(0)->AsDateTime()) + "=" +
                      QString::number(query.Fields(1)->AsFloat());
    // Times move forward by TZ=7200 seconds, so 10:00 is stored as 12:00. Values are multiplied by
    // the factor 2 of the Air column: 1,25 becomes 2.5, and 1.001,5 is read as 1001.5 and becomes
    // 2003.
    EXPECT_EQ(values, (QStringList{"2026-03-01 12:00=2.5", "2026-03-01 13:00=2003"}));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MEASUREMENTS WHERE TAGID=%1").arg(properties.GetTag(0)->TagId)), 2);

    // The settings come back with the new tags and the script.
    QString line, script;
    SplitStoredImportProperties(ReadLocationImportProperties(db, fixture.locationId), line, script);
    // The run has put the new ids into properties, so this comparison also shows that the settings
    // were stored with those ids and not with the zeros they started from.
    EXPECT_EQ(line, properties.ToText());
    EXPECT_EQ(script, "return sRawData;");
    EXPECT_EQ(FileProperties(line).GetTag(2)->TagId, airId);

    // The same file again stores each value once, into the same tags.
    ASSERT_TRUE(Run(properties, kImportRunLines)) << qPrintable(error);
    // The ten fixture tags and the three from the first run. The properties now carry real tag
    // ids, so the second run has no tag to create.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM TAGS WHERE LOCID=%1").arg(fixture.locationId)), 13);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MEASUREMENTS WHERE TAGID=%1").arg(airId)), 2);
}

TEST_P(ImportRunTest, ABadLastRecordLeavesNoValueTagOrSettings) {
    QStringList lines = kImportRunLines;
    // Only makes room for a seventh line; the loop overwrites it with the failing record of each
    // pass.
    lines << "01/03/2026 13:00:00;x;15;3";
    // The last: a value, a date, and a time the zone's two hours move beyond year 9999.
    for (const char* last : {"01/03/2026 13:00:00;x;15;3", "31/02/2026 13:00:00;1;15;3", "31/12/9999 23:00:00;1;15;3"}) {
        lines.last() = QString::fromLatin1(last);
        // Built anew for each pass, because a run may change the settings object it is given.
        FileProperties properties{QString::fromUtf8(kImportRunSettings)};
        EXPECT_FALSE(Run(properties, lines));
        // Records are counted from the first line of the file, header rows and the empty line
        // included, which makes the appended line number 7.
        EXPECT_TRUE(error.endsWith("at raw data record# 0007")) << qPrintable(error);
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM TAGS WHERE LOCID=%1").arg(fixture.locationId)), 10);
        // The records before the bad one are good, so a zero here means that their values were
        // taken back as well.
        EXPECT_EQ(Count("SELECT COUNT(*) FROM MEASUREMENTS WHERE TAGID>1010"), 0);
        EXPECT_EQ(ReadLocationImportProperties(db, fixture.locationId), QString());
        EXPECT_FALSE(db->InTransaction());
    }
}

TEST_P(ImportRunTest, SavingOnlyStoresTheSettingsAndExistingTagsGetValues) {
    FileProperties properties{QString::fromUtf8(kImportRunSettings)};
    ASSERT_TRUE(Run(properties, kImportRunLines, TImportMode::SaveOnly, "  \r\n")) << qPrintable(error);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM TAGS WHERE LOCID=%1").arg(fixture.locationId)), 10);
    // A script of nothing but white space is not kept: the stored text is the settings and a line
    // break with no script after it.
    EXPECT_EQ(ReadLocationImportProperties(db, fixture.locationId), properties.ToText() + "\r\n");

    // A column of an existing tag stores into it.
    FileProperties existing{QStringLiteral("DTF=\"yyyy-mm-dd hh:nn\"&TAGS=%1,\"Level\",2").arg(fixture.tagId)};
    ASSERT_TRUE(Run(existing, {"2030-01-01 00:00;7.5"})) << qPrintable(error);
    EXPECT_EQ(Rows(QStringLiteral("SELECT MEASUREDVALUE FROM MEASUREMENTS WHERE TAGID=%1 AND MEASUREDVALUE=7.5")
                       .arg(fixture.tagId)),
              QStringList{"7.5"});
}

TEST_P(ImportRunTest, CalculatedTagsFollowTheirImportedInputs) {
    // The dependency is written in two places, this count on the input tag and the INPUTTAGS row
    // below, and both have to describe the same link.
    db->Execute(QStringLiteral("UPDATE TAGS SET INPUTREFCNT=1 WHERE TAGID=%1").arg(fixture.tagId));
    db->Execute(QStringLiteral("INSERT INTO TAGS (TAGID, LOCID, TAGCODE, TAGNAME, TAGTYPE, ORDERNR, FACTOR, FACTORMODE, "
                               "CNVTABLEID, INPUTREFCNT, CALCDISABLED, CALCMODE, CALCWINDOW, MEDIANSPAN, CALCSCRIPT) "
                               "VALUES (1100, %1, 'CALC', 'Calc', 0, 20, 1, 0, 0, 0, 0, 0, 0, 100, "
                               "'return aInputData[0][2] * 10;')")
                    .arg(fixture.locationId));
    db->Execute(QStringLiteral("INSERT INTO INPUTTAGS (TAGID, INPUTTAGID, ORDERNR) VALUES (1100, %1, 1)").arg(fixture.tagId));
    FileProperties properties{QStringLiteral("DTF=\"yyyy-mm-dd hh:nn\"&TAGS=%1,\"Level\",2").arg(fixture.tagId)};
    ASSERT_TRUE(Run(properties, {"2030-01-01 00:00;7", "2030-01-01 01:00;8"})) << qPrintable(error);
    EXPECT_TRUE(properties.GetTag(0)->HasDependants);
    // The script multiplies its input by ten, so the imported 7 and 8 must give 70 and 80, one
    // result for each imported time.
    EXPECT_EQ(Rows("SELECT MEASUREDVALUE FROM MEASUREMENTS WHERE TAGID=1100 ORDER BY TIMEOFMEASUREMENT"),
              (QStringList{"70", "80"}));
}

TEST_P(ImportRunTest, ACommitThatFailsIsAFailure) {
    if (!IsPostgreSQL())
        GTEST_SKIP() << "a check deferred to the commit needs the server database";
    db->Execute("CREATE FUNCTION refuse_at_commit() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused at "
                "commit'; END $$ LANGUAGE plpgsql");
    // Deferred to the commit, the trigger lets each statement of the run succeed and raises its
    // error only when the transaction ends. Storing the settings updates the location's row, which
    // is what sets it off.
    db->Execute("CREATE CONSTRAINT TRIGGER refuse_import AFTER UPDATE ON locations DEFERRABLE INITIALLY DEFERRED "
                "FOR EACH ROW EXECUTE FUNCTION refuse_at_commit()");
    FileProperties properties{QString::fromUtf8(kImportRunSettings)};
    EXPECT_FALSE(Run(properties, kImportRunLines));
    EXPECT_TRUE(error.contains("refused at commit")) << qPrintable(error);
    // The failed commit must also end the transaction on the connection, or the counts below would
    // be read inside a dead one.
    EXPECT_FALSE(db->InTransaction());
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM TAGS WHERE LOCID=%1").arg(fixture.locationId)), 10);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MEASUREMENTS WHERE TAGID>1010"), 0);
}

QORV_INSTANTIATE_DATABASE_TEST(ImportRunTest);

}  // namespace
