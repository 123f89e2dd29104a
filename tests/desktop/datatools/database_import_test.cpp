/*
 * Runs whole imports from a source file into the database under test and inspects the result.
 * SetUp builds the source as a database of its own, fills it and copies its file into a temporary
 * folder; Settings points a run at that copy, and RunImport calls Setup once and then Step until
 * the run ends. Tests that need a different source open the copy and change it first, in a scope
 * that closes the connection before the import starts. Afterwards they look up renumbered rows,
 * compare row counts, or compare full dumps to show that a failed run left nothing behind.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "datastore/schema/database_check.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/schema/schema_blocks.h"
#include "desktop/datatools/backup/backup_tables.h"
#include "desktop/datatools/backup/table_copy_run.h"
#include "desktop/datatools/import/stored_import_properties.h"
#include "tests/datastore/sql_test_helpers.h"
#include "tests/desktop/datatools/backup_table_rows.h"
#include "tests/support/test_database.h"

// The import of another database (an SQLite file) under a new location: every id gets
// a new one above the destination's, references follow their rows, and a failure
// leaves the destination as it was.
namespace qorv::testing {
namespace {

// The other system: locations 101 and 150 below it, three tags (one without location,
// one with a parameter without code and name), their measurements and companions.
const char* const kImportedDatabaseRows[] = {
    "INSERT INTO LOCATIONS (LOCID, PARENTLOCID, LOCNAME, DAQID) VALUES (101, 2, 'Plant', 5)",
    "INSERT INTO LOCATIONS (LOCID, PARENTLOCID, LOCNAME, DAQID) VALUES (150, 101, 'Tank', 0)",
    "INSERT INTO DAQUNITS (DAQID, DAQNAME) VALUES (5, 'logger')",
    "INSERT INTO DAQUNITS (DAQID, DAQNAME) VALUES (6, 'unused logger')",
    "DELETE FROM PARAMS",
    "INSERT INTO PARAMS (PARID, PARCODE, PARNAME, UNIT) VALUES (5, 'TEMP', 'Their temperature', 'K')",
    "INSERT INTO PARAMS (PARID, PARCODE, PARNAME, UNIT) VALUES (7, '', '', '')",
    "INSERT INTO PARAMS (PARID, PARCODE, PARNAME, UNIT) VALUES (8, 'NEWP', 'New', 'kg')",
    "INSERT INTO TAGS (TAGID, LOCID, PARID, TAGCODE, NAMETABLEID, LOLOALARM, LOALARM, HIALARM, HIHIALARM, "
    "TIMEALARM) VALUES (10, 101, 5, 'T10', 0, 71, 72, 73, 74, 75)",
    "INSERT INTO TAGS (TAGID, LOCID, PARID, TAGCODE, NAMETABLEID) VALUES (11, 0, 7, 'T11', 0)",
    "INSERT INTO TAGS (TAGID, LOCID, PARID, TAGCODE, NAMETABLEID) VALUES (12, 150, 8, 'T12', 3)",
    "INSERT INTO NAMETABLES (NAMETABLEID, NAMETABLENAME) VALUES (3, 'states')",
    "INSERT INTO NAMETABLES (NAMETABLEID, NAMETABLENAME) VALUES (4, 'unused')",
    "INSERT INTO MEASUREMENTS (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) VALUES (10, '2026-02-01 10:00:00.250', 1.5)",
    "INSERT INTO MEASUREMENTS (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) VALUES (12, '2026-02-01 10:00:00.000', 2.5)",
    "INSERT INTO DATAEDITORTAGS (DATAEDITORID, TAGID, TAGMODE) VALUES (150, 10, 0)",
    "INSERT INTO DATAEDITORTAGS (DATAEDITORID, TAGID, TAGMODE) VALUES (0, 11, 1)",
    "INSERT INTO CHARTS (CHARTID, LOCID, LINKID, CHARTNAME) VALUES (4, 150, 4, 'chart')",
    "INSERT INTO REPORTS (REPORTID, LOCID, LINKID, HOSTID, REPORTNAME) VALUES (6, 101, 6, 9, 'report')",
    "INSERT INTO REPORTHOSTS (HOSTID, HOSTNAME) VALUES (9, 'used host')",
    "INSERT INTO REPORTHOSTS (HOSTID, HOSTNAME) VALUES (10, 'unused host')",
    "INSERT INTO DIGITALASSETS (ASSETID, LOCID, LINKID, ASSETNAME) VALUES (8, 150, 8, 'asset')",
};

class DatabaseImportRunTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // The destination starts from a checked schema with its standard rows; the expected new
        // ids, such as 101 for the first location and 2 for the first tag, count on from those.
        StartFromCheckedSchema();
        sourceFile = folder.filePath(QStringLiteral("other.db"));
        // The source is SQLite whichever database the test is instantiated for, as the import
        // reads a file.
        TTestDatabase source(TestBackend::SQLite);
        {
            // The scope closes the connection before the file is copied, so the copy does not
            // depend on writes still held by an open connection.
            auto connection = source.Connect();
            // Creates the tables that the rows below go into.
            ASSERT_TRUE(CheckDatabase(connection.get())) << qPrintable(connection->LastError);
            for (const char* statement : kImportedDatabaseRows) {
                connection->Execute(QString::fromLatin1(statement));
            }
        }
        // The tests work on the copy, because the source database object ends with SetUp.
        ASSERT_TRUE(QFile::copy(SqliteFileOf(source.ConnectionString()), sourceFile));
    }

    TBackupRunSettings Settings() const {
        TBackupRunSettings settings;
        settings.Mode = bmImport;
        // Current is the destination that receives the rows, FileName the source that is read.
        settings.Current.ConnectionString = testDatabase->ConnectionString();
        settings.FileName = sourceFile;
        return settings;
    }
    // The ASSERT leaves only this helper when Setup fails, and the test goes on. Each caller
    // therefore checks Completed itself.
    void RunImport(TTableCopyRun& run) {
        ASSERT_TRUE(run.Setup()) << qPrintable(run.SetupError + run.ResultLines.join('\n'));
        // The limit keeps a run that does not end from hanging the test; a normal run stops
        // earlier, when Step returns false.
        for (int step = 0; step < 10000 && run.Step(); ++step) {
        }
    }
    int Count(const QString& sql) { return Scalar(db, sql).toInt(); }

    // Removed with its contents when the fixture is destroyed, so connections to the copy should
    // be closed by then.
    QTemporaryDir folder;
    QString sourceFile;
};

TEST_P(DatabaseImportRunTest, IdsAreRenumberedAboveTheDestinationsUnderANewLocation) {
    const QStringList paramsBefore = DumpTable(db, "params");
    TTableCopyRun run(Settings(), {});
    RunImport(run);
    ASSERT_TRUE(run.Completed()) << qPrintable(run.ResultLines.join('\n'));
    EXPECT_EQ(run.ResultLines.first(), "Import completed!");

    // The import location 101 under the root, the source's locations from 102.
    const QVariantMap importLocation = FirstRow(db, "SELECT * FROM LOCATIONS WHERE LOCID=101");
    // Location 2 is the root, which was also the parent of Plant in the source.
    EXPECT_EQ(importLocation.value("PARENTLOCID").toInt(), 2);
    EXPECT_TRUE(importLocation.value("LOCNAME").toString().startsWith("Import ")) << qPrintable(importLocation.value("LOCNAME").toString());
    // Plant, 101 in the source, hung below the root there and now hangs below the import location.
    EXPECT_EQ(FirstRow(db, "SELECT * FROM LOCATIONS WHERE LOCID=102").value("PARENTLOCID").toInt(), 101);
    // Logger 5 became 2, and the reference in the location was changed with it.
    EXPECT_EQ(FirstRow(db, "SELECT * FROM LOCATIONS WHERE LOCID=102").value("DAQID").toInt(), 2);
    // Tank, 150 in the source. New ids are handed out without gaps, so it follows Plant as 103,
    // and its parent moves from 101 to 102.
    EXPECT_EQ(FirstRow(db, "SELECT * FROM LOCATIONS WHERE LOCID=103").value("PARENTLOCID").toInt(), 102);
    EXPECT_EQ(FirstRow(db, "SELECT * FROM LOCATIONS WHERE LOCID=103").value("LOCNAME").toString(), "Tank");

    // Tags from 2; a tag without location under 3; parameters matched by code, the one
    // without code and name as "GENERAL", a new one inserted shown as stored.
    const QVariantMap t10 = FirstRow(db, "SELECT * FROM TAGS WHERE TAGCODE='T10'");
    const QVariantMap t11 = FirstRow(db, "SELECT * FROM TAGS WHERE TAGCODE='T11'");
    const QVariantMap t12 = FirstRow(db, "SELECT * FROM TAGS WHERE TAGCODE='T12'");
    // The source ids 10, 11 and 12 become 2, 3 and 4.
    EXPECT_EQ(t10.value("TAGID").toInt(), 2);
    EXPECT_EQ(t11.value("TAGID").toInt(), 3);
    EXPECT_EQ(t12.value("TAGID").toInt(), 4);
    EXPECT_EQ(t10.value("LOCID").toInt(), 102);
    EXPECT_EQ(t11.value("LOCID").toInt(), 3);
    EXPECT_EQ(t12.value("LOCID").toInt(), 103);
    // The destination already has a parameter with the code TEMP, so the tag is tied to that one
    // and the source's row is not added.
    EXPECT_EQ(t10.value("PARID").toInt(), Scalar(db, "SELECT PARID FROM PARAMS WHERE PARCODE='TEMP'").toInt());
    EXPECT_EQ(t11.value("PARID").toInt(), Scalar(db, "SELECT PARID FROM PARAMS WHERE PARCODE='GENERAL'").toInt());
    const QVariantMap newParam = FirstRow(db, "SELECT * FROM PARAMS WHERE PARCODE='NEWP'");
    EXPECT_EQ(t12.value("PARID").toInt(), newParam.value("PARID").toInt());
    // The source row gave no display factor or unit; the import sets factor 1 and takes over the
    // unit kg, so values are shown unchanged.
    EXPECT_EQ(newParam.value("DISPFACTOR").toDouble(), 1.0);
    EXPECT_EQ(newParam.value("DISPUNIT").toString(), "kg");
    // NEWP is the one parameter added; the other two were matched to existing rows.
    EXPECT_EQ(DumpTable(db, "params").size(), paramsBefore.size() + 1);
    // The source holds 71 to 75 here. These references are reset to -1 instead of being carried
    // over.
    for (const char* alarm : {"LOLOALARM", "LOALARM", "HIALARM", "HIHIALARM", "TIMEALARM"}) {
        EXPECT_EQ(t10.value(alarm).toInt(), -1) << alarm;
    }

    // References follow their rows; LINKID by table; only referenced companions come.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MEASUREMENTS WHERE TAGID=2 AND MEASUREDVALUE=1.5"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MEASUREMENTS WHERE TAGID=4 AND MEASUREDVALUE=2.5"), 1);
    // DATAEDITORID is a location id and is translated like one, from 150 to 103. The 0 in the next
    // check means no location and stays 0.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DATAEDITORTAGS WHERE DATAEDITORID=103 AND TAGID=2"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DATAEDITORTAGS WHERE DATAEDITORID=0 AND TAGID=3"), 1);
    // LINKID held the chart's own id 4, so it has to change to 2 along with CHARTID.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CHARTS WHERE CHARTID=2 AND LINKID=2 AND LOCID=103"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM REPORTS WHERE REPORTID=2 AND LINKID=2 AND HOSTID=2 AND LOCID=102"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIGITALASSETS WHERE ASSETID=2 AND LINKID=2"), 1);
    // One row per table: host 10, logger 6 and name table 4 are not referenced by any imported row
    // and stay behind.
    EXPECT_EQ(DumpTable(db, "reporthosts").size(), 1);
    EXPECT_EQ(DumpTable(db, "daqunits").size(), 1);
    EXPECT_EQ(DumpTable(db, "nametables").size(), 1);
    EXPECT_EQ(t12.value("NAMETABLEID").toInt(), 2);
}

TEST_P(DatabaseImportRunTest, AFailingRowLeavesNoNewLocationOrParameter) {
    {
        auto source = std::make_unique<TVardelDatabase>();
        source->SetConnectionString(BackupFileConnectionString(sourceFile));
        source->UserName.clear();
        source->Password.clear();
        ASSERT_TRUE(source->OpenDatabase());
        // With the index gone the source accepts a second chart with id 4. The destination still
        // has its index and refuses that row.
        source->Execute("DROP INDEX ChartKey1");
        source->Execute("INSERT INTO CHARTS (CHARTID, CHARTNAME) VALUES (4, 'twice')");
    }
    // Taken before the run and compared as a whole afterwards, so a leftover in any dumped table
    // shows up, including the import location and the new parameter.
    const QMap<QString, QStringList> before = DumpEveryTable(db);
    TTableCopyRun run(Settings(), {});
    RunImport(run);
    EXPECT_FALSE(run.Completed());
    ASSERT_FALSE(run.ResultLines.isEmpty());
    // The first chart went in and the second one failed, so there was something to undo.
    EXPECT_TRUE(run.ResultLines[0].startsWith("Operation on rec#: 2 has failed")) << qPrintable(run.ResultLines[0]);
    EXPECT_TRUE(DumpEveryTable(db) == before);
}

// The source file, opened for writing.
std::unique_ptr<TVardelDatabase> OpenSourceFile(const QString& file) {
    auto source = std::make_unique<TVardelDatabase>();
    source->SetConnectionString(BackupFileConnectionString(file));
    source->UserName.clear();
    source->Password.clear();
    // EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
    // value. On a failure the object is returned all the same.
    EXPECT_TRUE(source->OpenDatabase()) << qPrintable(source->LastError);
    return source;
}

// A file in which the import wizard was used, into a database where it never was: the
// settings column is added and the import completes, every row of the source there.
TEST_P(DatabaseImportRunTest, AFileWhereTheImportWizardWasUsedIsImported) {
    {
        auto source = OpenSourceFile(sourceFile);
        // Called for its side effect: it adds the IMPORTPROPERTIES column, which the UPDATE below
        // needs. The result is of no interest here.
        ReadLocationImportProperties(source.get(), 150);
        source->Execute("UPDATE LOCATIONS SET IMPORTPROPERTIES='FLDSEP=44' WHERE LOCID=150");
    }
    // Makes sure that the destination starts without the column; otherwise the test would not show
    // that the import adds it.
    ASSERT_FALSE(ColumnExists(db, "LOCATIONS", "IMPORTPROPERTIES"));
    // The destination has standard rows of its own, so the check at the end works with the growth
    // of each table.
    QMap<QString, int> before;
    for (const QString& table : CommonCopyTables()) {
        before[table] = Count("SELECT COUNT(*) FROM " + table);
    }
    TTableCopyRun run(Settings(), {});
    RunImport(run);
    ASSERT_TRUE(run.Completed()) << qPrintable(run.ResultLines.join('\n'));
    // Location 150 of the source has become 103, and its settings came along.
    EXPECT_EQ(ReadLocationImportProperties(db, 103), "FLDSEP=44");
    auto source = OpenSourceFile(sourceFile);
    for (const QString& table : CommonCopyTables()) {
        // Limits the source count to the rows that the import takes, so that unused companions
        // such as host 10 are not expected in the destination.
        const QString filter = ImportSourceFilter(table);
        const int imported = Scalar(source.get(), "SELECT COUNT(*) FROM " + table + " " + filter).toInt();
        // The import location is one row more.
        const int added = table == "locations" ? 1 : 0;
        // For locations this means the source's Plant and Tank plus the import location, three
        // rows more than before.
        EXPECT_EQ(Count("SELECT COUNT(*) FROM " + table), before[table] + imported + added) << qPrintable(table);
    }
}

// The other way round: a database where the wizard was opened takes a file where it never
// was.
TEST_P(DatabaseImportRunTest, AFileWithoutTheSettingsColumnGoesIntoADatabaseWithIt) {
    // The read adds the column to the destination, as opening the wizard there would.
    ReadLocationImportProperties(db, 2);
    ASSERT_TRUE(ColumnExists(db, "LOCATIONS", "IMPORTPROPERTIES"));
    const int tagsBefore = Count("SELECT COUNT(*) FROM TAGS");
    TTableCopyRun run(Settings(), {});
    RunImport(run);
    ASSERT_TRUE(run.Completed()) << qPrintable(run.ResultLines.join('\n'));
    // T10, T11 and T12.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TAGS"), tagsBefore + 3);
    EXPECT_EQ(ReadLocationImportProperties(db, 103), "");
}

// Time stamps that no reader takes back, and a missing one, are refused with their
// table, row and value; nothing is stored.
TEST_P(DatabaseImportRunTest, ATimeThatCannotBeReadBackStopsTheImport) {
    // Each pair holds an SQL literal, with its quotes where it is text, and a part of the message
    // that must name the value.
    const char* const unreadable[][2] = {
        // SQLite takes the text 1e300 as a number.
        {"'1e300'", "1e+300"}, {"'inf'", "inf"}, {"1e300", "1e+300"}, {"'0000-00-00 00:00:00.000'", "0000-00-00"},
        // No time at all would read back as 30-Dec-1899.
        {"NULL", "'NULL' is not a valid date and time for field 'TIMEOFMEASUREMENT'"}};
    for (const auto& [stored, shown] : unreadable) {
        {
            auto source = OpenSourceFile(sourceFile);
            // Removes the bad row of the previous pass, so that each pass tests one value. The
            // value 9 marks it; the regular rows hold 1.5 and 2.5.
            source->Execute("DELETE FROM MEASUREMENTS WHERE MEASUREDVALUE=9");
            source->Execute(QStringLiteral("INSERT INTO MEASUREMENTS (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) "
                                           "VALUES (99, %1, 9)")
                                .arg(QLatin1String(stored)));
        }
        const QMap<QString, QStringList> before = DumpEveryTable(db);
        TTableCopyRun run(Settings(), {});
        RunImport(run);
        EXPECT_FALSE(run.Completed()) << stored;
        ASSERT_FALSE(run.ResultLines.isEmpty());
        const QString& failure = run.ResultLines[0];
        // The two regular measurements come first, so the bad row is the third.
        EXPECT_TRUE(failure.startsWith("Operation on rec#: 3 has failed")) << qPrintable(failure);
        EXPECT_TRUE(failure.contains(QLatin1String(shown))) << qPrintable(failure);
        EXPECT_TRUE(failure.contains("SELECT * FROM measurements")) << qPrintable(failure);
        // The two good measurements before the bad row must be gone again as well.
        EXPECT_TRUE(DumpEveryTable(db) == before) << stored;
    }
}

// Instantiates the suite for the destination databases; without this line the TEST_P bodies above
// would not run.
QORV_INSTANTIATE_DATABASE_TEST(DatabaseImportRunTest);

}  // namespace
}  // namespace qorv::testing
