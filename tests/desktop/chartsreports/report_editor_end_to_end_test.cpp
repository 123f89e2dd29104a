// A report made in the report editor from the Reports page, end to end: the page shows
// it, the report scheduler delivers it into a disk host's folder, the editor reopens it
// with the same values, and a clone linked to it writes the shared parts into it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDeadlineTimer>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>

#include "datastore/common/date_time.h"
#include "desktop/chartsreports/reports/report_prop_dlg.h"
#include "desktop/content/reports/reports_page.h"
#include "reportscheduler/report_scheduler.h"
#include "tests/desktop/chartsreports/report_dialog_scripts.h"
#include "tests/desktop/content_page_test.h"
#include "unattended/program_files.h"

namespace {

using namespace qorv::testing;

// The report writes its name, the parameter LASTTAG and per dataset its name, row
// count and CSV lines (ended by "/"); the name and the stylesheet are not plain ASCII.
const char* const kEndToEndStylesheet =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
    "<xsl:output method=\"text\"/>\n"
    "<xsl:template match=\"/report\">\n"
    "<xsl:value-of select=\"@name\"/> – tags ≤ <xsl:value-of select=\"params/param[@name='LASTTAG']\"/>\n"
    "<xsl:for-each select=\"datasets/dataset\">; <xsl:value-of select=\"@name\"/>: "
    "<xsl:value-of select=\"count(row)\"/> rows, csv <xsl:value-of select=\"translate(csv, '&#10;&#13;', '/')\"/>"
    "</xsl:for-each>\n"
    "</xsl:template>\n"
    "</xsl:stylesheet>";
// The location comes from the report run and LASTTAG from the report's own parameter, so changing
// that value changes the number of rows.
const char* const kTagsQuery = "SELECT TAGNAME FROM TAGS WHERE LOCID=:locationID AND TAGID<=:LASTTAG ORDER BY TAGID";
// The fixture's location holds ten tags with twelve values each on the day of its values.
const char* const kValuesQuery =
    "SELECT COUNT(*) AS N FROM MEASUREMENTS M INNER JOIN TAGS T ON T.TAGID=M.TAGID\n"
    "WHERE T.LOCID=:locationID AND M.TIMEOFMEASUREMENT>=:startOfPeriod AND M.TIMEOFMEASUREMENT<:endOfPeriod";

// Holds what the steps of the long test share: the folder the disk host delivers to, the schedule
// typed into the dialog, the expected text, and a scheduler run with a fixed clock. Dates are
// counted from the fixture's day, yesterday, so they fit the measurements it holds.
class ReportEditorEndToEndTest : public ContentPageTest {
protected:
    // The fixture's reports are removed so that the new report gets id 1 and its clone id 2. The
    // disk host points to the temporary folder, where the test can read what was delivered.
    void SetUp() override {
        ContentPageTest::SetUp();
        for (const char* table : {"reportparams", "reportqueries", "reports"}) {
            db->Execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        }
        db->Execute(QStringLiteral("INSERT INTO REPORTHOSTS (HOSTID, HOSTNAME, HOSTTYPE, HOSTADR) VALUES "
                                   "(1, 'Mail', 2, 'smtp.example.org')"));
        db->Execute(QStringLiteral("INSERT INTO REPORTHOSTS (HOSTID, HOSTNAME, HOSTTYPE, HOSTADR) VALUES "
                                   "(2, 'Disk', 0, '%1')")
                        .arg(deliveries.path()));
    }

    // Daily from the start of the fixture's day, the first delivery due at 06:00 the day
    // after, into a file of this prefix on the disk host picked in the hosts list.
    void ScheduleDaily(TReportPropDlg& dialog, const QString& prefix) {
        // Needs the hosts "Mail" and "Disk" from SetUp. The handler for the hosts list is queued
        // before the button that opens it, and the change handler runs last, when date, prefix and
        // host are set and the example can be compared.
        dialog.ScheduleCB->setChecked(true);
        dialog.StartDatePicker->setDate(ToQDate(yesterday));
        dialog.StartTimeEdit->setText(QStringLiteral("00:00:00"));
        dialog.DurationSpin->setValue(1);
        dialog.PeriodBox->setCurrentText(QStringLiteral("day(s)"));
        dialog.ScheduleDatePicker->setDate(ToQDate(yesterday + 1));
        dialog.ScheduleTimeEdit->setText(QStringLiteral("06:00:00"));
        dialog.PrefixEdit->setText(prefix);
        ui.dialogs.push_back(PickReportHostNamed(QStringLiteral("Disk")));
        dialog.hostBtnClick();
        dialog.ScheduleDatePickerChange();
    }
    // The name of a report file delivered on the day after the fixture's day.
    QString DeliveredName(const QString& prefix) const {
        // The prefix is given with the location code already filled in: rep_L101_ here stands for
        // rep_<LOCCODE>_ in the dialog. The date is that of the delivery, the default for a name.
        return prefix + ToQDate(yesterday + 1).toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".htm");
    }
    // Builds the text the stylesheet should produce. Tag ids start at 1001, so the parameter less
    // 1000 is the number of rows: 1003 gives "3 rows, csv Level/Counter/Digital/" and 1002 the
    // first two. Three names are listed, so lastTag may not exceed 1003. The name is filled in
    // first and must hold no place marker such as %2, which the next arg would replace.
    static QString ReportText(const QString& name, int lastTag, bool withValues) {
        const QStringList tagNames{QStringLiteral("Level"), QStringLiteral("Counter"), QStringLiteral("Digital")};
        QString text = QString::fromUtf8("%1 – tags ≤ %2; Tags: %3 rows, csv %4/")
                           .arg(name)
                           .arg(lastTag)
                           .arg(lastTag - 1000)
                           .arg(tagNames.mid(0, lastTag - 1000).join(QLatin1Char('/')));
        // The Values query is for CSV only, so its dataset has no row elements and counts 0, while
        // its CSV line holds 10 tags times 12 values, 120. It follows Tags because queries are
        // sorted by name.
        if (withValues) {
            text += QStringLiteral("; Values: 0 rows, csv 120/");
        }
        return text;
    }
    // What the Reports page shows for the focused report.
    QString ShownText(TReportsPage& page) { return FileText(page.ShownFile()).trimmed(); }

    // The report scheduler runs its passes at 06:01 on the day after the fixture's day
    // until the file has arrived and its task is collected; the file's text.
    QString DeliverDueReport(const QString& fileName) {
        // The scheduler gets a program folder of its own. This folder and files are declared
        // before the scheduler and so outlive it, since locals are destroyed in reverse order.
        QTemporaryDir programFolder;
        TProgramFiles files(programFolder.filePath(QStringLiteral("qorvLumetraxReport")));
        TReportScheduler::Options options;
        options.Files = &files;
        options.ConnectionString = testDatabase->ConnectionString();
        // One minute after the delivery is due. The clock returns this same instant at each call,
        // so time stands still during the passes and the next day's delivery cannot fall due.
        const TDateTime now = yesterday + 1 + EncodeTime(6, 1, 0);
        options.Clock = [now] { return now; };
        options.ThreadIdleWaitMs = 10;
        TReportScheduler scheduler(std::move(options));
        scheduler.FormCreate();
        const QString path = deliveries.filePath(fileName);
        QDeadlineTimer deadline(30000);
        bool collected = false;
        // An empty task list alone proves nothing, as it is also empty before the first task
        // exists, and the file alone may appear while its task is still running. Both must hold in
        // the same pass. After 30 seconds the loop gives up and the status lines are printed.
        while (!collected && !deadline.hasExpired()) {
            scheduler.CheckSchedule();
            const bool idle = scheduler.Tasks().Locked([](TReportTaskList::Tasks& tasks) { return tasks.isEmpty(); });
            collected = idle && QFile::exists(path);
            QThread::msleep(5);
        }
        // The worker threads have to end before the file is read and before the locals they may
        // use are gone.
        scheduler.WaitForThreads();
        EXPECT_TRUE(collected) << scheduler.StatusDisplay().Lines().join('\n').toStdString();
        // Carriage returns are dropped because the expected text has none.
        return FileText(path).remove(QLatin1Char('\r'));
    }

    // The folder is removed together with the fixture; its path is what SetUp stores as the
    // address of the disk host.
    QTemporaryDir deliveries;
};

TEST_P(ReportEditorEndToEndTest, ANewReportIsShownDeliveredAndReopenedAndItsCloneWritesTheSharedParts) {
    auto form = Open(fixture.administratorName, fixture.administratorPassword, TContentPage::Reports);
    auto* page = form->findChild<TReportsPage*>();
    ASSERT_NE(page, nullptr);
    const QString reportFile = DeliveredName(QStringLiteral("rep_L101_"));

    // Plays the user who fills in a new report. Each child dialog gets its handler immediately
    // before the button that opens it, so handlers and dialogs stay in step.
    ui.dialogs.push_back([&](QDialog& shown) {
        auto& dialog = dynamic_cast<TReportPropDlg&>(shown);
        EXPECT_EQ(dialog.ReportControl->tabText(dialog.ReportControl->count() - 1), "Schedule");
        dialog.nameEdit->setText(QStringLiteral("Tägliche Werte"));
        dialog.descEdit->setPlainText(QStringLiteral("Tags and values of the day"));
        dialog.ContentTypeBox->setCurrentText(QStringLiteral("text/plain"));
        ui.dialogs.push_back(WriteReportParameter(QStringLiteral("LASTTAG"), QStringLiteral("Integer"),
                                                  QStringLiteral("1003")));
        dialog.ParAddBtnClick();
        // Values is added before Tags, yet the reopened dialog must list Tags first, since the
        // list sorts by name.
        ui.dialogs.push_back(WriteReportQuery(QStringLiteral("Values"), QLatin1String(kValuesQuery), true));
        dialog.qryAddBtnClick();
        ui.dialogs.push_back(WriteReportQuery(QStringLiteral("Tags"), QLatin1String(kTagsQuery), false));
        dialog.qryAddBtnClick();
        dialog.XslMemo->setPlainText(QString::fromUtf8(kEndToEndStylesheet));
        ScheduleDaily(dialog, QStringLiteral("rep_<LOCCODE>_"));
        EXPECT_EQ(dialog.HostBox->currentText(), "Disk");
        // The example must match the name under which the scheduler's file is looked for later,
        // with <LOCCODE> already replaced by L101.
        EXPECT_EQ(dialog.ExampleEdit->text(), reportFile);
        dialog.ReportControl->setCurrentIndex(dialog.ReportControl->count() - 1);
        dialog.resize(720, 720);
        // Saving an image does not create its folder, so that is done first.
        QDir().mkpath(QStringLiteral(QORV_SCREENSHOT_DIR));
        dialog.grab().save(QStringLiteral(QORV_SCREENSHOT_DIR "/report_properties_scheduled.png"));
        dialog.OkBtnClick();
        return dialog.result();
    });
    form->RunCommand(QStringLiteral("ReportNewMenu"));
    // This program folder has no standard template: the new report starts blank after saying so.
    ASSERT_EQ(ui.messages.size(), 1) << ui.messages.join('\n').toStdString();
    EXPECT_TRUE(ui.messages[0].startsWith("Failed to import report definition!")) << ui.messages[0].toStdString();
    // Emptied so that the check after the clone's edit sees just the messages shown since.
    ui.messages.clear();
    ASSERT_EQ(Ids(form->reportsGrid), QList<int>{1});
    // The page and the delivery are compared with the same expected text, so the preview must show
    // what the scheduler later writes.
    EXPECT_EQ(ShownText(*page), ReportText("Tägliche Werte", 1003, true));

    // Compares every page with what was typed and then cancels, so that looking at the report
    // changes nothing before its delivery.
    ui.dialogs.push_back([&](QDialog& shown) {
        auto& dialog = dynamic_cast<TReportPropDlg&>(shown);
        EXPECT_EQ(dialog.nameEdit->text(), "Tägliche Werte");
        EXPECT_EQ(dialog.descEdit->toPlainText(), "Tags and values of the day");
        EXPECT_EQ(dialog.ContentTypeBox->currentText(), "text/plain");
        for (int item = 0; item < dialog.DispBox->count(); ++item) {  // visitors to administrators
            EXPECT_EQ(dialog.DispBox->item(item)->checkState() == Qt::Checked, item >= 1 && item <= 4) << item;
        }
        EXPECT_EQ(dialog.XslMemo->toPlainText().trimmed(), QString::fromUtf8(kEndToEndStylesheet));
        EXPECT_EQ(dialog.prmGrid->topLevelItemCount(), 1);
        // A failed EXPECT does not end the test, so a missing row has to be tested before it is
        // used; the loop over the queries is bounded by qMin for the same reason.
        if (QTreeWidgetItem* parameter = dialog.prmGrid->topLevelItem(0)) {
            EXPECT_EQ(parameter->text(0), "LASTTAG");
            EXPECT_EQ(parameter->text(1), "1003");
        }
        EXPECT_EQ(dialog.qryBox->count(), 2);
        for (int row = 0; row < qMin(2, dialog.qryBox->count()); ++row) {
            const bool values = row == 1;
            EXPECT_EQ(dialog.qryBox->item(row)->text(), values ? "Values" : "Tags");
            // The flag is captured by value because the handler runs later, when the dialog opens.
            // It answers Rejected, which leaves the query as it is.
            ui.dialogs.push_back([values](QDialog& editorShown) {
                auto& editor = dynamic_cast<TChartQryDlg&>(editorShown);
                EXPECT_EQ(editor.qryEdit->toPlainText(), QLatin1String(values ? kValuesQuery : kTagsQuery));
                EXPECT_EQ(editor.CSVonlyCB->isChecked(), values);
                return int(QDialog::Rejected);
            });
            dialog.qryBox->setCurrentRow(row);
            dialog.qryChangeBtnClick();
        }
        EXPECT_TRUE(dialog.ScheduleCB->isChecked());
        EXPECT_EQ(FromQDate(dialog.StartDatePicker->date()), yesterday);
        EXPECT_EQ(dialog.StartTimeEdit->text(), "00:00:00");
        EXPECT_EQ(dialog.PeriodBox->currentText(), "day(s)");
        EXPECT_EQ(dialog.DurationSpin->value(), 1);
        EXPECT_EQ(FromQDate(dialog.ScheduleDatePicker->date()), yesterday + 1);
        EXPECT_EQ(dialog.ScheduleTimeEdit->text(), "06:00:00");
        EXPECT_EQ(dialog.HostBox->currentText(), "Disk");
        EXPECT_EQ(dialog.PrefixEdit->text(), "rep_<LOCCODE>_");
        EXPECT_EQ(dialog.ExampleEdit->text(), reportFile);
        EXPECT_TRUE(dialog.replaceRB->isChecked());
        // Nothing is linked to this report yet, so the group about links is hidden.
        EXPECT_FALSE(dialog.LinkGroup->isVisibleTo(&dialog));
        dialog.CancelBtnClick();
        return dialog.result();
    });
    Focus(form->reportsGrid, 1);
    form->RunCommand(QStringLiteral("ReportPropMenu"));

    EXPECT_EQ(DeliverDueReport(reportFile), ReportText("Tägliche Werte", 1003, true));

    // A clone shares the queries, stylesheet and parameter definitions of report 1; its
    // save writes them there and keeps its own parameter value.
    form->RunCommand(QStringLiteral("ReportCloneMenu"));
    ASSERT_EQ(Ids(form->reportsGrid), (QList<int>{1, 2}));
    const QString cloneFile = DeliveredName(QStringLiteral("linked_L101_"));
    // Edits the clone in both ways: the content type and the removed query are shared and must
    // reach report 1, while the name, the parameter's value and the schedule are the clone's own.
    ui.dialogs.push_back([&](QDialog& shown) {
        auto& dialog = dynamic_cast<TReportPropDlg&>(shown);
        EXPECT_TRUE(dialog.UnlinkBtn->isVisibleTo(&dialog));
        EXPECT_EQ(dialog.LinkLab->text(), "Tägliche Werte (ID:1@Plant North)");
        EXPECT_EQ(dialog.qryBox->count(), 2);
        EXPECT_EQ(dialog.XslMemo->toPlainText().trimmed(), QString::fromUtf8(kEndToEndStylesheet));
        dialog.nameEdit->setText(QStringLiteral("Linked values"));
        dialog.ContentTypeBox->setCurrentText(QStringLiteral("text/csv"));
        // The change button works on the current item, so the row is selected first.
        dialog.prmGrid->setCurrentItem(dialog.prmGrid->topLevelItem(0));
        ui.dialogs.push_back(WriteReportParameter(QStringLiteral("LASTTAG"), QStringLiteral("Integer"),
                                                  QStringLiteral("1002")));
        dialog.ParChangeBtnClick();
        dialog.qryBox->setCurrentRow(1);  // "Values"
        dialog.qryDelBtnClick();
        ScheduleDaily(dialog, QStringLiteral("linked_<LOCCODE>_"));
        dialog.OkBtnClick();
        return dialog.result();
    });
    Focus(form->reportsGrid, 2);
    form->RunCommand(QStringLiteral("ReportPropMenu"));
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
    EXPECT_EQ(ShownText(*page), ReportText("Linked values", 1002, false));
    // The clone has no query rows. The one that remains, Tags, belongs to the template and has
    // query id 1.
    EXPECT_EQ(ValueOf(db, "SELECT COUNT(*) FROM reportqueries WHERE REPORTID=2").toInt(), 0);
    EXPECT_EQ(ValueOf(db, "SELECT QUERYNAME FROM reportqueries WHERE REPORTID=1 AND QUERYID=1").toString(), "Tags");
    EXPECT_EQ(ValueOf(db, "SELECT COUNT(*) FROM reportqueries").toInt(), 1);
    // The values stay apart even though the definition is shared: 1003 in the template, 1002 in
    // the clone. The content type, in contrast, was written through to the template.
    EXPECT_EQ(ValueOf(db, "SELECT PARVALUE FROM reportparams WHERE REPORTID=1").toString(), "1003");
    EXPECT_EQ(ValueOf(db, "SELECT PARVALUE FROM reportparams WHERE REPORTID=2").toString(), "1002");
    EXPECT_EQ(ValueOf(db, "SELECT CONTENTTYPE FROM reports WHERE REPORTID=1").toString(), "text/csv");
    // The template shows the shared parts it was given.
    Focus(form->reportsGrid, 1);
    // Report 1 itself was not opened again, yet its text has lost the Values part, as the query
    // was deleted through the clone.
    EXPECT_EQ(ShownText(*page), ReportText("Tägliche Werte", 1003, false));

    // Report 1 is due only the day after; the clone is built from the template's parts.
    EXPECT_EQ(DeliverDueReport(cloneFile), ReportText("Linked values", 1002, false));
    // QDir lists the names in alphabetical order, so linked_ comes before rep_. Two files in all
    // means the second run made nothing else in the folder.
    EXPECT_EQ(QDir(deliveries.path()).entryList(QDir::Files), (QStringList{cloneFile, reportFile}));

    // "Unshare": the clone's next save gives it the shared parts as its own; the
    // template keeps its rows.
    ui.answers.push_back(true);
    ui.dialogs.push_back([&](QDialog& shown) {
        auto& dialog = dynamic_cast<TReportPropDlg&>(shown);
        // Asks for confirmation, which the answer queued above gives. The group disappears at
        // once, but the rows are changed by the save that OK starts.
        dialog.UnlinkBtnClick();
        EXPECT_FALSE(dialog.LinkGroup->isVisibleTo(&dialog));
        dialog.OkBtnClick();
        return dialog.result();
    });
    Focus(form->reportsGrid, 2);
    form->RunCommand(QStringLiteral("ReportPropMenu"));
    // A link to its own id means the report stands alone again.
    EXPECT_EQ(ValueOf(db, "SELECT LINKID FROM reports WHERE REPORTID=2").toInt(), 2);
    // The stylesheet must have been copied byte for byte, and each report must now have one query
    // and one parameter: copied for the clone, not moved away from the template.
    EXPECT_EQ(ValueOf(db, "SELECT REPORTFILE FROM reports WHERE REPORTID=2").toByteArray(),
              ValueOf(db, "SELECT REPORTFILE FROM reports WHERE REPORTID=1").toByteArray());
    for (const char* table : {"reportqueries", "reportparams"}) {
        EXPECT_EQ(ValueOf(db, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE REPORTID=1").arg(QLatin1String(table))).toInt(), 1);
        EXPECT_EQ(ValueOf(db, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE REPORTID=2").arg(QLatin1String(table))).toInt(), 1);
    }
    // Separating the reports must not alter what the clone shows.
    EXPECT_EQ(ShownText(*page), ReportText("Linked values", 1002, false));
}

// Supplies the databases on which the test above is run.
QORV_INSTANTIATE_DATABASE_TEST(ReportEditorEndToEndTest);

}  // namespace
