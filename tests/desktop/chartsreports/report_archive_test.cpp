// Report definition archives (".jrd"): what an export writes, what an import reads, and
// the files an import takes as a package template or refuses.
#include <gtest/gtest.h>

#include "desktop/chartsreports/archives/archive_sections.h"

#include <QDir>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "datastore/common/date_time.h"
#include "datastore/common/program_names.h"
#include "datastore/common/report_parameter.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "desktop/chartsreports/reports/report_archive.h"
#include "desktop/chartsreports/reports/report_definition_draft.h"
#include "desktop/chartsreports/reports/report_prop_dlg.h"
#include "desktop/mainwindow/startup/desktop_files.h"
#include "desktop/pages/view/page_view.h"
#include "desktop/tagconfig/pickers/tag_selector_dlg.h"
#include "platform/ini_document.h"
#include "platform/paths.h"
#include "reportengine/charts/chart_template.h"
#include "reportengine/package/zip_members.h"
#include "tests/desktop/chartsreports/chartsreports_test.h"
#include "tests/desktop/chartsreports/report_zip_files.h"
#include "tests/desktop/content_rows.h"
#include "tests/desktop/support/desktop_fixture.h"

namespace {

using namespace qorv::testing;

// A fixed clock for the imports. Its date gives the default start and schedule days, and its time
// the default start time of 14:30:00.
const TDateTime kArchiveNow = EncodeDate(2024, 3, 10) + EncodeTime(14, 30, 0);

// The writer works on a file, so the archive goes through a temporary folder that is deleted on
// return. A failed write is reported with EXPECT, since ASSERT cannot be used in a function that
// returns a value; a file that cannot be opened gives empty bytes.
QByteArray ArchiveBytes(const QList<ZipMember>& members) {
    QTemporaryDir folder;
    const QString file = folder.path() + "/a.jrd";
    EXPECT_TRUE(WriteZipMembers(file, members));
    QFile read(file);
    return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
}

// The file name passed here matters: an archive without a name setting gives the draft the name
// "a.jrd".
TReportImportResult ImportArchive(const QByteArray& bytes, TReportDefinitionDraft& draft, QString* error = nullptr) {
    QString reason;
    const TReportImportResult result = ImportReportDefinition(bytes, "a.jrd", {}, 1, kArchiveNow, draft, reason);
    if (error) {
        *error = reason;
    }
    return result;
}

// The numbers and file name parts differ from what an import fills in by default (rights 15, size
// 160 by 160, refresh 60, period count 1), so a field lost on the way shows up as its default. A
// new field of the draft should get such a value here too.
void FillArchiveDraft(TReportDefinitionDraft& draft) {
    draft.Name = "Daily";
    draft.Description = "first\nsecond";
    draft.ContentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    draft.DisplayRight = 0x13;
    draft.Instrument = true;
    draft.Width = 300;
    draft.Height = 200;
    draft.RefreshRate = 30;
    draft.JpgX = 12;
    draft.JpgY = 34;
    draft.Packaged = true;
    draft.PackageMember = "xl/worksheets/sheet1.xml";
    // The length is given because the bytes contain a zero: 4 for the PK mark, 16 for the text
    // with its blanks, 2 for \x00\xff. Without the 22 the array would end before the zero.
    draft.PackageTemplate = QByteArray("PK\x03\x04 template bytes \x00\xff", 22);
    draft.Stylesheet = "<a>\n<b>x = y</b>\n</a>";
    draft.PeriodUnitIndex = 4;
    draft.PeriodCount = 2;
    draft.FormatModeIndex = 2;
    draft.Append = true;
    draft.HighPriority = true;
    draft.FileNamePrefix = "day_";
    draft.FileNameFormat = "ddmmyyyy";
    draft.FileNameTrail = ".xlsx";
    draft.Addressee = "ops@example.org";
    // The semicolon has to survive the archive as part of the description.
    draft.Parameters.append(new TReportParameter("TAGCODE1", 1, "T1001", "first; tag"));
    draft.Parameters.append(new TReportParameter("LIMIT", 6, "2.5", "limit"));
    // Added before "alpha", yet exported as QUERY2 and read back second, because the queries are
    // kept by name. The empty line and the NVL are there for the import to change.
    AddReportQuery(draft, {"values", "SELECT NVL(MEASUREDVALUE, 0) AS V\n\nFROM MEASUREMENTS", 90, 5, 0x11});
    AddReportQuery(draft, {"alpha", "SELECT 1", 60, 0, 0});
}

TEST(ReportArchiveTest, ExportAndImportRestoreTheDefinition) {
    TReportDefinitionDraft source;
    FillArchiveDraft(source);
    // The fractions are times of day: .25 is 06:00:00 and .5 is 12:00:00, the two texts expected
    // after the import.
    const TReportArchiveTimes times{45000.25, 45001.5};
    const QList<ZipMember> members = ReportArchiveMembers(source, times);
    // The settings come first and the template second; the checks below rely on that order.
    ASSERT_EQ(members.size(), 2);
    EXPECT_EQ(members[1].name, "vardelrep.jrt");
    const qorv::platform::IniDocument ini(QString::fromUtf8(members[0].content));
    EXPECT_EQ(ini.Value("SETTINGS", "starttime").value_or(""), "45000.250000");
    EXPECT_EQ(ini.Value("SETTINGS", "filenamemode").value_or(""), "50");  // 2 | 0x10 | 0x20
    // The archive stores the unit's index plus 2, so index 4 is written as 6.
    EXPECT_EQ(ini.Value("SETTINGS", "periodtype").value_or(""), "6");
    // 0x11 in decimal, from the query "values".
    EXPECT_EQ(ini.Value("QUERY2", "flags").value_or(""), "17");

    // A fresh draft, so that nothing below can be left over from the source.
    TReportDefinitionDraft read;
    ASSERT_EQ(ImportArchive(ArchiveBytes(members), read), TReportImportResult::Definition);
    EXPECT_EQ(read.PackageTemplate, source.PackageTemplate);  // byte for byte
    EXPECT_TRUE(read.Packaged);
    // One table for the text fields: a mismatch is reported with the field's name and the
    // remaining fields are still compared.
    for (const auto& [field, got, expected] : std::initializer_list<std::tuple<const char*, QString, QString>>{
             {"name", read.Name, source.Name},
             {"description", read.Description, source.Description},
             {"content type", read.ContentType, source.ContentType},
             {"member", read.PackageMember, source.PackageMember},
             {"stylesheet", read.Stylesheet, source.Stylesheet},
             {"prefix", read.FileNamePrefix, source.FileNamePrefix},
             {"format", read.FileNameFormat, source.FileNameFormat},
             {"trail", read.FileNameTrail, source.FileNameTrail},
             {"addressee", read.Addressee, source.Addressee},
             {"start", read.StartTimeText, "06:00:00"},
             {"schedule", read.ScheduleTimeText, "12:00:00"}}) {
        EXPECT_EQ(got, expected) << field;
    }
    // Compared as whole lists, so one failure shows all the numbers in field order.
    EXPECT_EQ(QList<int>({read.DisplayRight, read.Width, read.Height, read.RefreshRate, read.JpgX, read.JpgY,
                          read.PeriodUnitIndex, read.PeriodCount, read.FormatModeIndex}),
              QList<int>({0x13, 300, 200, 30, 12, 34, 4, 2, 2}));
    EXPECT_TRUE(read.Instrument && read.Append && read.HighPriority);
    // The whole part of 45000.25; the fraction went to StartTimeText.
    EXPECT_EQ(read.StartDate, 45000);
    EXPECT_EQ(read.ScheduleDate, 45001);
    ASSERT_EQ(read.Parameters.size(), 2);
    EXPECT_EQ(read.Parameters[0]->Description, "first; tag");
    EXPECT_EQ(read.Parameters[1]->Type, 6);
    ASSERT_EQ(read.Queries.size(), 2);
    EXPECT_EQ(read.Queries[0].Name, "alpha");
    const TReportDraftQuery& values = read.Queries[1];
    // Empty lines dropped, the null function made the database's own.
    EXPECT_EQ(values.Sql, "SELECT COALESCE(MEASUREDVALUE, 0) AS V\nFROM MEASUREMENTS");
    EXPECT_EQ(QList<int>({values.BaseTimeout, values.DayTimeout, values.Flags}), QList<int>({90, 5, 0x11}));
}

TEST(ReportArchiveTest, PackageTemplateMembersAndBoxes) {
    TReportDefinitionDraft empty;
    FillArchiveDraft(empty);
    // The box stays ticked while the bytes are gone, which is the case under test. The archive
    // still carries the member name.
    empty.PackageTemplate.clear();
    const QList<ZipMember> withoutTemplate = ReportArchiveMembers(empty, {});
    ASSERT_EQ(withoutTemplate.size(), 1);  // a ticked box with an empty template writes no template member

    TReportDefinitionDraft withTemplate;
    FillArchiveDraft(withTemplate);
    TReportDefinitionDraft read;
    ASSERT_EQ(ImportArchive(ArchiveBytes(ReportArchiveMembers(withTemplate, {})), read), TReportImportResult::Definition);
    // Cleared by hand, so that a tick after the next import can only come from that import.
    read.Packaged = false;
    // An archive without template after one with it keeps the template, and ticks the
    // box again from the member name.
    ASSERT_EQ(ImportArchive(ArchiveBytes(withoutTemplate), read), TReportImportResult::Definition);
    EXPECT_EQ(read.PackageTemplate, withTemplate.PackageTemplate);
    EXPECT_TRUE(read.Packaged);
    EXPECT_EQ(read.PackageMember, "xl/worksheets/sheet1.xml");

    // An Office Open XML file becomes the template and changes nothing else.
    const QByteArray xlsx = ZipWithMembers({{"[Content_Types].xml", "<Types/>"}, {"xl/workbook.xml", "<w/>"}});
    TReportDefinitionDraft kept;
    FillArchiveDraft(kept);
    // Starts unticked for the same reason. The zip above has no settings member, so the import can
    // take nothing from it but the file as a whole.
    kept.Packaged = false;
    ASSERT_EQ(ImportArchive(xlsx, kept), TReportImportResult::PackageTemplate);
    // The template is the complete file, not one of its members.
    EXPECT_EQ(kept.PackageTemplate, xlsx);
    EXPECT_TRUE(kept.Packaged);
    EXPECT_EQ(kept.Name, "Daily");
    // Both lists keep their two entries; an import that cleared the draft first would fail here.
    EXPECT_EQ(kept.Queries.size(), 2);
    EXPECT_EQ(kept.Parameters.size(), 2);
}

TEST(ReportArchiveTest, SettingsDefaultsAndFallbackNames) {
    const TDateTime today = DateOf(kArchiveNow);
    // Each case gives some of the settings and leaves the rest to the defaults. The start day is
    // taken from starttime only when periodtype is present too: "no periodtype" has 45000.25 but
    // expects yesterday, and still takes the time 06:00:00 from it.
    const struct {
        const char* trace;
        const char* member;
        const char* settings;
        // The stored periodtype less 2: 4 gives 2, 3 gives 1, 6 gives 4. Without the setting the
        // index is 2.
        int unit;
        TDateTime startDate;
        // The first case rounds: .999999 of a day is less than a tenth of a second before
        // midnight, so 45002.999999 becomes day 45003. Without scheduletime the day is yesterday
        // if periodtype is given and today if it is not.
        TDateTime scheduleDate;
        // The time within starttime, or the clock's 14:30:00 when there is no starttime.
        const char* startTime;
        // filenamemode packs three values: 49 is 1 + 0x10 + 0x20, so mode 1 with append and
        // priority both set.
        int mode;
        bool append;
        bool priority;
    } cases[] = {
        {"day periods", "vardelrep.ini", "periodtype=4\nstarttime=45000.25\nscheduletime=45002.999999", 2, 45000, 45003,
         "06:00:00", 0, false, false},
        {"no periodtype", "vardelrep.ini", "starttime=45000.25", 2, today - 1, today, "06:00:00", 0, false, false},
        {"no times", "vardelrep.ini", "periodtype=6", 4, today - 1, today - 1, "14:30:00", 0, false, false},
        {"filenamemode 0x31", "vardelrep.ini", "filenamemode=49", 2, today - 1, today, "14:30:00", 1, true, true},
        {"old member name", "qorvLumetraxrep.ini", "periodtype=3\nstarttime=45000.5", 1, 45000, today - 1, "12:00:00", 0,
         false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trace);
        TReportDefinitionDraft draft;
        // The type is in capitals here and in small letters in other tests, and both are accepted.
        // There is no name setting, so the file name has to step in.
        const QByteArray settings = QByteArray("[SETTINGS]\ntype=REPORT\n") + c.settings + "\n";
        ASSERT_EQ(ImportArchive(ArchiveBytes({{c.member, settings}}), draft), TReportImportResult::Definition);
        EXPECT_EQ(draft.Name, "a.jrd");
        EXPECT_EQ(draft.PeriodUnitIndex, c.unit);
        EXPECT_EQ(draft.StartDate, c.startDate);
        EXPECT_EQ(draft.ScheduleDate, c.scheduleDate);
        EXPECT_EQ(draft.StartTimeText, c.startTime);
        EXPECT_EQ(draft.FormatModeIndex, c.mode);
        EXPECT_EQ(draft.Append, c.append);
        EXPECT_EQ(draft.HighPriority, c.priority);
        EXPECT_EQ(QList<int>({draft.DisplayRight, draft.Width, draft.Height, draft.RefreshRate, draft.PeriodCount}),
                  QList<int>({15, 160, 160, 60, 1}));
        // The three default parts, joined to keep the check on one line.
        EXPECT_EQ(draft.FileNamePrefix + draft.FileNameFormat + draft.FileNameTrail, "rep_yyyymmdd.htm");
    }
}

TEST(ReportArchiveTest, FilesThatAreNoArchiveAreRefusedAndChangeNothing) {
    QTemporaryDir folder;
    // The first case has valid settings text but no zip around it. The second is a real archive
    // cut to 100 bytes, which loses the end record that a zip reader needs to find the members.
    const struct {
        const char* trace;
        QByteArray bytes;
    } cases[] = {
        {"text file", "[SETTINGS]\ntype=report\nname=plain text\n"},
        {"cut short", ArchiveBytes({{"vardelrep.ini", QByteArray(4000, 'x')}}).left(100)},
        {"empty", QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trace);
        TReportDefinitionDraft draft;
        QString error;
        EXPECT_EQ(ImportArchive(c.bytes, draft, &error), TReportImportResult::Refused);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(draft.PackageTemplate.isEmpty());
        EXPECT_FALSE(draft.Packaged);
        // The name a new draft starts with, so the refused import has not touched it.
        EXPECT_EQ(draft.Name, "New report");
    }
    // A member named to climb out of a folder is never written anywhere.
    const QString cwd = QDir::currentPath();
    // The working folder is moved two levels into a temporary one, so that "../x" taken relative
    // to it would land in a place the test can look at and that is deleted afterwards.
    QDir::setCurrent(folder.path());
    QDir().mkdir("inner");
    QDir::setCurrent(folder.path() + "/inner");
    TReportDefinitionDraft draft;
    // The import succeeds, because the settings member is valid and the odd one is passed over.
    // EXPECT rather than ASSERT here: a return at this point would leave the whole program in the
    // temporary folder.
    EXPECT_EQ(ImportArchive(ZipWithMembers({{"../x", "escaped"}, {"vardelrep.ini", "[SETTINGS]\ntype=report\n"}}), draft),
              TReportImportResult::Definition);
    // Restored before the temporary folder is deleted, as the other tests share the process's
    // working folder.
    QDir::setCurrent(cwd);
    EXPECT_FALSE(QFile::exists(folder.path() + "/x"));
    // Nothing may appear in the working folder either, not even the settings member.
    EXPECT_EQ(QDir(folder.path() + "/inner").entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

// A number outside its field's range, or more than an archive may hold, refuses the
// archive with a message naming the value; the draft stays as it was.
TEST(ReportArchiveTest, ValuesOutOfRangeAndOversizedArchivesAreRefusedAndChangeNothing) {
    QString tooManyQueries = QStringLiteral("[SETTINGS]\ntype=report\n[QUERIES]\n");
    // One query name more than the limit, so a change of kArchiveMaxQueries keeps the case just
    // outside it.
    for (int n = 1; n <= kArchiveMaxQueries + 1; ++n) {
        tooManyQueries += QStringLiteral("name%1=q\n").arg(n);
    }
    // The first three need more than a check that the text is a number, as inf and nan can parse
    // as floating point values. nan also compares false with both ends of a range, so a test for
    // "too small or too large" would let it through. 2147483647 still fits an int, so there the
    // field's own range has to refuse it.
    const struct {
        const char* trace;
        QString settings;
        const char* named;  // what the message names
    } cases[] = {
        {"huge start", "starttime=1e300", "starttime=1e300"},
        {"infinite start", "starttime=inf", "starttime=inf"},
        {"no number start", "starttime=nan", "starttime=nan"},
        {"schedule before year 1", "scheduletime=-1000000", "scheduletime=-1000000"},
        {"period count", "periodcnt=2147483647", "periodcnt=2147483647"},
        {"width", "width=99999", "width=99999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trace);
        TReportDefinitionDraft draft;
        QString error;
        // Each archive also holds a name and one valid query. Had the import filled the draft
        // before checking the numbers, the name "x" or the query would be found in it below.
        EXPECT_EQ(ImportArchive(ArchiveBytes({{"vardelrep.ini", QStringLiteral("[SETTINGS]\ntype=report\nname=x\n%1\n"
                                                                               "[QUERIES]\nname1=q\n[QUERY1]\nline1=SELECT 1\n")
                                                                    .arg(c.settings)
                                                                    .toUtf8()}}),
                                draft, &error),
                  TReportImportResult::Refused);
        EXPECT_TRUE(error.contains(QLatin1String(c.named))) << error.toStdString();
        EXPECT_EQ(draft.Name, "New report");
        EXPECT_TRUE(draft.Queries.isEmpty());
    }
    TReportDefinitionDraft draft;
    QString error;
    EXPECT_EQ(ImportArchive(ArchiveBytes({{"vardelrep.ini", tooManyQueries.toUtf8()}}), draft, &error),
              TReportImportResult::Refused);
    // The message gives the number of queries found, which is the limit plus one.
    EXPECT_TRUE(error.contains(QString::number(kArchiveMaxQueries + 1))) << error.toStdString();
    // Values at the ends of their ranges still import.
    EXPECT_EQ(ImportArchive(ArchiveBytes({{"vardelrep.ini", "[SETTINGS]\ntype=report\nperiodcnt=100\nwidth=1920\n"
                                                            "starttime=2958465.5\n"}}),
                            draft, &error),
              TReportImportResult::Definition)
        << error.toStdString();
    // The same draft that was refused above takes the valid archive. The start day 2958465 is
    // 9999-12-31, the last date with a four-digit year.
    EXPECT_EQ(draft.PeriodCount, 100);
}

// Many queries come back sorted by name as the list box places them one by one, equal
// names in their archive order.
TEST(ReportArchiveTest, ImportedQueriesAreSortedByNameKeepingTheOrderOfEqualNames) {
    QString settings = QStringLiteral("[SETTINGS]\ntype=report\n[QUERIES]\nname1=b\nname2=A\nname3=a\nname4=C\n");
    // Each query's SQL carries its number in the archive, which tells equal names apart after
    // sorting.
    for (int n = 1; n <= 4; ++n) {
        settings += QStringLiteral("[QUERY%1]\nline1=SELECT %1\n").arg(n);
    }
    TReportDefinitionDraft draft;
    ASSERT_EQ(ImportArchive(ArchiveBytes({{"vardelrep.ini", settings.toUtf8()}}), draft), TReportImportResult::Definition);
    QStringList order;
    for (const TReportDraftQuery& query : draft.Queries) {
        order << query.Name + QLatin1Char('=') + query.Sql;
    }
    // Sorting ignores case: by character code "C" would come before "a". "A" and "a" count as
    // equal and stay in archive order, 2 before 3.
    EXPECT_EQ(order, QStringList({"A=SELECT 2", "a=SELECT 3", "b=SELECT 1", "C=SELECT 4"}));
}

// The editor: a new report from the standard template asks for two tags, previews,
// exports and imports again.
class ReportArchiveDialogTest : public ChartsReportsTest {
protected:
    // Puts the standard template where the program looks for it. The tests' dialogs must be opened
    // after this, since a new report asks for its template while it is being constructed.
    void SetUp() override {
        ChartsReportsTest::SetUp();
        const QString templates = qorv::platform::ProgramFolder() + "/templates";
        QDir().mkpath(templates);
        // QFile::copy does not overwrite, so a file left by an interrupted run would make the copy
        // below fail.
        QFile::remove(templates + "/Standard Report.jrd");
        ASSERT_TRUE(QFile::copy(QStringLiteral(QORV_STANDARD_REPORT_FILE), templates + "/Standard Report.jrd"));
    }
    // Other tests of the program open new reports without a template to pick tags for.
    void TearDown() override {
        QFile::remove(qorv::platform::ProgramFolder() + "/templates/Standard Report.jrd");
        ChartsReportsTest::TearDown();
    }
    // The next tag picker ticks the rows of these tag ids, and only them.
    void PickTags(std::initializer_list<int> tagIds) {
        // Queues an answer that runs when the picker opens, so it has to be called before the
        // dialog that shows the picker. The ids are copied into a QList because the array behind
        // an initializer_list is gone once this call returns.
        ui.dialogs.push_back([ids = QList<int>(tagIds)](QDialog& shown) {
            // Casting to a reference throws if another dialog is shown, instead of going on with a
            // null pointer.
            auto& picker = dynamic_cast<TTagSelectorDlg&>(shown);
            for (int row = 0; row < picker.tagsGrid->topLevelItemCount(); ++row) {
                QTreeWidgetItem* item = picker.tagsGrid->topLevelItem(row);
                // Every row is set, ticked or not, so marks the picker starts with do not count.
                // The order of the ids has no effect; the rows' order decides which tag comes
                // first.
                item->setCheckState(0, ids.contains(item->text(1).toInt()) ? Qt::Checked : Qt::Unchecked);
            }
            picker.OkBtnClick();
            return picker.result();
        });
    }
    // Puts a chart picture into the stylesheet and refreshes: the picture is drawn and
    // named in the preview.
    void AddChartPicture(TReportPropDlg& dialog) {
        // The chart goes into db, so the helper suits only a dialog that works on the fixture's
        // own database. The id 70 of the row must match the chartid in the img address.
        TChartTemplate chart;
        TChartSeries series;
        series.Points = {{0, 1.5}, {1, 3.5}, {2, 2.5}};
        chart.Series = {series};
        AddChartRow(db, 70, 101, 70, "picture", SaveChartTemplate(chart));
        QString stylesheet = dialog.XslMemo->toPlainText();
        stylesheet.replace("<body>", "<body><img src=\"chart.jpg?chartid=70\" width=\"320\" height=\"200\"/>");
        dialog.XslMemo->setPlainText(stylesheet);
        dialog.RefreshBtnClick();
        const QString picture = WorkFolder() + BaseName + "Chart_0_1.jpg";
        // The picture is drawn at the size of the img element. A file that is missing or
        // unreadable gives an empty QImage, so this line also proves that it was written.
        EXPECT_EQ(QImage(picture).size(), QSize(320, 200));
        // The preview must name the drawn file in place of the address from the stylesheet.
        QFile shown(dialog.HtmlBrowser->ShownFile());
        EXPECT_TRUE(shown.open(QIODevice::ReadOnly) && shown.readAll().contains(picture.toUtf8()));
    }
    // One "name=value" text per row, so that a whole grid can be compared at once.
    static QStringList GridRows(const QTreeWidget* grid) {
        QStringList rows;
        for (int row = 0; row < grid->topLevelItemCount(); ++row) {
            rows << grid->topLevelItem(row)->text(0) + "=" + grid->topLevelItem(row)->text(1);
        }
        return rows;
    }
    QTemporaryDir folder;
};

TEST_P(ReportArchiveDialogTest, ANewReportFromTheStandardTemplatePreviewsExportsAndImports) {
    const TDateTime day = FixtureValuesDay(db);
    // Queued first, because the constructor below runs the template choice, the tag picker and the
    // first preview before it returns.
    PickTags({1003, 1001});
    // Zero stands for a new report; OK stores the id of the saved one here.
    int reportId = 0;
    auto dialog = std::make_unique<TReportPropDlg>(nullptr, db, nullptr, &reportId, 101, day, day + 1, 0, 0,
                                                   QStringLiteral("Plants"), false);
    // ASSERT, since the next lines read the first entry.
    ASSERT_EQ(ui.fileDialogs.size(), 1u);
    EXPECT_EQ(ui.fileDialogs[0].title, "Select a report template from ...");
    EXPECT_TRUE(ui.fileDialogs[0].folder.endsWith("/templates/Standard Report.jrd"));
    EXPECT_EQ(ui.dialogsRun, QStringList{"TTagSelectorDlg"});
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join("; ").toStdString();
    // Rows by name: Angle (T1003), ..., Level (T1001).
    EXPECT_EQ(GridRows(dialog->prmGrid), (QStringList{"TAGCODE1=T1003", "TAGCODE2=T1001"}));
    EXPECT_EQ(dialog->qryBox->count(), 2);
    // The dialog opens on the tab of the report preview, not on the settings.
    EXPECT_EQ(dialog->ReportControl->currentWidget(), dialog->HtmlBrowser->parentWidget());
    // The preview is a file on disk, so its HTML can be checked without waiting for the browser.
    const QString shown = dialog->HtmlBrowser->ShownFile();
    ASSERT_FALSE(shown.isEmpty());
    QFile report(shown);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QByteArray html = report.readAll();
    EXPECT_TRUE(html.contains("<b>Tag 1</b>") && html.contains("<b>Tag 2</b>"));

    // A chart picture named by the stylesheet, after a refresh.
    dialog->resize(900, 700);
    dialog->show();
    AddChartPicture(*dialog);
    // Loading runs in the background; the script below would otherwise ask a page that is not
    // there yet.
    ASSERT_TRUE(dialog->HtmlBrowser->WaitUntilLoaded(60000));
    // The picture file was found and decoded by the browser.
    EXPECT_EQ(dialog->HtmlBrowser->RunScript("document.images[0].naturalWidth", 60000).toInt(), 320);
    ShowAndSettle(*dialog, 300);  // the engine paints the decoded picture before the grab
    SaveScreenshot(*dialog, "report_properties_report_preview");
    dialog->ReportControl->setCurrentWidget(dialog->XmlBrowser->parentWidget());
    ASSERT_TRUE(dialog->XmlBrowser->WaitUntilLoaded(60000));
    ShowAndSettle(*dialog, 300);
    SaveScreenshot(*dialog, "report_properties_xml_preview");

    const QString archive = folder.path() + "/two tags.jrd";
    // Answers the next file dialog, here the one for the export target.
    ui.fileNames.push_back(archive);
    dialog->ExportBtnClick();
    dialog->OkBtnClick();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // OK has saved the report and passed its new id back.
    EXPECT_GT(reportId, 0);
    dialog.reset();

    // In a second database the archive starts the next new report; its tags are asked
    // for again, and it previews and saves there.
    TTestDatabase secondDatabase(GetParam());
    // Declared after secondDatabase, so the connection is closed before the database object is
    // destroyed.
    const std::unique_ptr<TVardelDatabase> other = secondDatabase.Connect();
    FillDesktopFixture(other.get());
    // This time the queued name answers the template choice, so the exported archive takes the
    // place of the standard template.
    ui.fileNames.push_back(archive);
    PickTags({1003, 1001});
    int secondId = 0;
    auto second = std::make_unique<TReportPropDlg>(nullptr, other.get(), nullptr, &secondId, 101, day, day + 1, 0, 0,
                                                   QString(), false);
    // The archive was exported with tags already chosen, yet the picker runs again for the new
    // report.
    EXPECT_EQ(GridRows(second->prmGrid), (QStringList{"TAGCODE1=T1003", "TAGCODE2=T1001"}));
    // The stylesheet edited in the first dialog travelled with the archive, picture reference
    // included.
    EXPECT_TRUE(second->XslMemo->toPlainText().contains("chart.jpg?chartid=70"));
    EXPECT_EQ(second->StartDatePicker->date(), ToQDate(Today() - 1));
    EXPECT_EQ(second->PeriodBox->currentText(), "day(s)");
    QFile preview(second->HtmlBrowser->ShownFile());
    ASSERT_TRUE(preview.open(QIODevice::ReadOnly));
    EXPECT_TRUE(preview.readAll().contains("<b>Tag 2</b>"));
    second->OkBtnClick();
    EXPECT_EQ(second->result(), QDialog::Accepted);
    second.reset();
    TADOQuery saved(other.get());
    // secondId was filled by OK and belongs to the second database, so the query has to run on
    // that connection.
    saved.SetSQL(QStringLiteral("SELECT COUNT(*) FROM reportqueries WHERE REPORTID=%1").arg(secondId));
    saved.Open();
    // The two queries of the template, saved with the report.
    EXPECT_EQ(saved.Fields(0)->AsInteger(), 2);
    // Messages are gathered over the whole test, so this also covers the export and both saves.
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join("; ").toStdString();
}

// Runs the dialog test for each database the macro lists; GetParam above hands the same choice to
// the second database. The archive tests before it need no database and are plain TESTs.
QORV_INSTANTIATE_DATABASE_TEST(ReportArchiveDialogTest);

}  // namespace
