// The tag dialog from the main window to the data: a calculated tag made from a
// ready-made script, and a changed limit and conversion that the next stored value and
// the collector's limit changes follow.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTreeWidget>
#include <memory>

#include "collector/core/forward_hosts.h"
#include "collector/core/point_queue.h"
#include "collector/core/station_table.h"
#include "collector/core/store_thread.h"
#include "datastore/common/report_parameter.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/values/tag_limits.h"
#include "datastore/values/tag_value_store.h"
#include "desktop/chartsreports/chartsreports_components.h"
#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/mainwindow/tags/tag_record.h"
#include "desktop/mainwindow/tags/tags_grid.h"
#include "desktop/tagconfig/tagdialog/calc_fun_dlg.h"
#include "desktop/tagconfig/tagdialog/tag_prop_dlg.h"
#include "tests/desktop/support/desktop_window_test.h"
#include "tests/desktop/support/tables_fixture.h"
#include "tests/desktop/support/tag_dialog_fixture.h"
#include "tests/desktop/tagconfig/tagconfig_test.h"
#include "unattended/status_display.h"

namespace {

// TDateTime counts in days, so one minute is 1/1440 and test times can be written as whole minutes
// before now.
constexpr double kScenarioMinute = 1.0 / 1440;

// Every test starts from the fixture tables plus the collectors, written through db. The main
// window works on a connection of its own, form->database, so what the dialog saves is checked
// from outside through db.
class TagDialogScenarioTest : public qorv::testing::DesktopWindowTest {
protected:
    // A failed ASSERT in the base SetUp() leaves only that function, so the fatal state is asked
    // for here before the tables are filled.
    void SetUp() override {
        DesktopWindowTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        qorv::testing::FillTablesFixture(db);
        qorv::testing::AddTagDialogCollectors(db);
    }
    // The first test puts its own handler under TReportTagSelectorDlg. Registering the components
    // again after each test keeps that handler from answering for later ones.
    void TearDown() override {
        RegisterChartsReportsComponents();
        DesktopWindowTest::TearDown();
    }
    // Logs in as administrator, selects the location's node and only then turns to the Tags page.
    // A location without a node leaves the selection as it was; no failure is reported here.
    std::unique_ptr<TVardelMainForm> StartOn(int location) {
        auto form = Start(fixture.administratorName, fixture.administratorPassword);
        EXPECT_FALSE(form->StartFailed()) << ui.messages.join("|").toStdString();
        if (QTreeWidgetItem* node = form->hooks.FindLocationNode(location)) {
            form->NavTree->setCurrentItem(node);
        }
        form->SetActivePage(TContentPage::Tags);
        return form;
    }
    QStringList Rows(const QString& sql) { return qorv::testing::TagConfigRows(db, sql); }
    // Sorting by falling time puts the newest value first, so stored times must differ for the
    // answer to be definite. Returns -1 for a tag without values.
    double LatestValue(int tagId) {
        TADOQuery query(db);
        query.SetSQL(QStringLiteral("SELECT MEASUREDVALUE FROM MEASUREMENTS WHERE TAGID=%1 ORDER BY "
                                    "TIMEOFMEASUREMENT DESC")
                         .arg(tagId));
        query.Open();
        return query.Eof() ? -1 : query.Fields(0)->AsFloat();
    }
    // The tag must exist: the first row is read without asking for Eof().
    TDateTime ModificationTime(int tagId) {
        TADOQuery query(db);
        query.SetSQL(QStringLiteral("SELECT MODIFICATIONTIME FROM TAGS WHERE TAGID=%1").arg(tagId));
        query.Open();
        return query.Fields(0)->AsDateTime();
    }
};

TEST_P(TagDialogScenarioTest, ACalculatedTagMadeFromTheAdditionTemplateAddsItsInputs) {
    const TDateTime now = Now();
    // Both inputs get a value before the dialog opens, so the script's trial run has something to
    // add: 30 + 12.5 = 42.5. They lie two minutes back to leave room for a newer value later.
    ASSERT_TRUE(StoreTagValue(db, 1001, now - 2 * kScenarioMinute, 30, false, 0));
    ASSERT_TRUE(StoreTagValue(db, 1005, now - 2 * kScenarioMinute, 12.5, false, 0));
    // Stands in for the user choosing the two summands: the request's parameters are filled in
    // place, as text, and Accepted is returned.
    DesktopDialogs().Register("TReportTagSelectorDlg", [](TDialogRequest& request) {
        (*request.parameters)[0]->Value = "1001";
        (*request.parameters)[1]->Value = "1005";
        return int(QDialog::Accepted);
    });
    auto form = StartOn(101);
    const int rowsBefore = form->tagsGrid->topLevelItemCount();
    QString tested;
    int newId = 0;
    // The handler has to be queued before RunCommand() below, because the dialog is opened and
    // answered inside that call. Its captures by reference carry the results out.
    ui.dialogs.push_back([&](QDialog& shown) {
        auto& dialog = dynamic_cast<TTagPropDlg&>(shown);
        dialog.codeEdit->setText("SUM1");
        dialog.nameEdit->setText("Inflow sum");
        dialog.parBox->setCurrentIndex(0);
        dialog.typeBox->setCurrentIndex(1);
        dialog.minEdit->setText("0");
        dialog.maxEdit->setText("100");
        // Queued from inside the outer handler, before the steps that bring up the template
        // chooser.
        ui.dialogs.push_back([](QDialog& chooserShown) {
            auto& chooser = dynamic_cast<TCalcFunDlg&>(chooserShown);
            chooser.TypeBox->setCurrentRow(3);  // "+ Addition"
            chooser.OkBtnClick();
            return chooser.result();
        });
        // setChecked() emits toggled() but not clicked(), so the click handler is called by hand.
        dialog.CalcTagBox->setChecked(true);
        dialog.CalcTagBoxClick();
        dialog.CalcControl->setCurrentWidget(dialog.ScriptSheet);
        dialog.ScriptBtnClick();
        // The trial result is read before OK, while the script page still shows it.
        tested = dialog.resultEdit->text();
        dialog.OkBtnClick();
        newId = *dialog.tagIdOut;
        return dialog.result();
    });
    form->RunCommand("TagNewMenu");
    // newId stays 0 when the handler never ran, and the queries below would then look for a tag
    // that does not exist.
    ASSERT_GT(newId, 0) << ui.messages.join("|").toStdString();
    EXPECT_EQ(tested, "42.5");
    EXPECT_EQ(form->tagsGrid->topLevelItemCount(), rowsBefore + 1);
    EXPECT_EQ(Rows(QStringLiteral("SELECT INPUTTAGID, ORDERNR FROM INPUTTAGS WHERE TAGID=%1 ORDER BY ORDERNR")
                       .arg(newId)),
              QStringList({"1001|1", "1005|2"}));
    // Each input is used by one calculated tag now, so both reference counts are 1.
    EXPECT_EQ(Rows("SELECT INPUTREFCNT FROM TAGS WHERE TAGID IN (1001, 1005)"), QStringList({"1", "1"}));

    // A value of an input stored on the window's connection recalculates the new tag.
    ASSERT_TRUE(StoreTagValue(form->database.get(), 1001, now - kScenarioMinute, 31, false, 0))
        << form->database->LastError.toStdString();
    // Only 1001 got a new value; the sum takes the last one of 1005 with it: 31 + 12.5 = 43.5.
    EXPECT_DOUBLE_EQ(LatestValue(newId), 43.5);
}

TEST_P(TagDialogScenarioTest, ANewLimitAndConversionReachTheNextValueAndTheCollector) {
    // A tag of location 102, a logger of the collector itself, whose high limit waits
    // to be sent since an hour.
    const TDateTime flaggedAt = Now() - 60 * kScenarioMinute;
    {
        // PARID is copied from tag 1001, which gives the new row a valid parameter. No conversion
        // table is named, so values and limits start out unconverted.
        TADOQuery query(db);
        query.SetSQL(
            "INSERT INTO TAGS (TAGID, LOCID, TAGCODE, TAGNAME, TAGTYPE, ORDERNR, DISPLAYRIGHT, DECIMALS, "
            "MINRANGE, "
            "MAXRANGE, LOLOLIM, LOLIM, TARGET, HILIM, HIHILIM, FACTOR, FACTORMODE, PARID, DAQTAG, HILIMCMD, "
            "MODIFICATIONFLAGS, MODIFICATIONTIME) SELECT 1301, 102, 'T1301', 'Outlet level', 0, 5, 4095, 2, "
            "0, "
            "100, 0, 0, 50, 80, 100, 1, 0, PARID, 'LVL', 'SETHI', 32, :time FROM TAGS WHERE TAGID=1001");
        SetQueryParam(query.Parameters, "time", flaggedAt, true, 0);
        query.ExecSQL();
    }
    // The table holds a single link, which is why front() further down can only mean this logger.
    TStationTable stations;
    stations.WithLinks(
        [](TStationLinks& links) { links.push_back(std::make_unique<TStationLink>("1000001")); });
    TPointQueue points;
    TForwardHosts forwardHosts;
    TStatusDisplay errors, status;
    // The setup passes plain pointers to the locals above. They are declared before the collector
    // and so outlive it.
    TStoreThreadSetup setup;
    setup.ErrorDisplay = &errors;
    setup.StatusDisplay = &status;
    setup.ForwardHosts = &forwardHosts;
    setup.StationTable = &stations;
    setup.PointQueue = &points;
    setup.ConnectionString = testDatabase->ConnectionString();
    TStoreThread collector(setup, false);
    ASSERT_TRUE(collector.OpenConnection());
    collector.SyncLimitChanges();
    // Copies the record while WithLinks() gives access to the links, so the checks can use it
    // afterwards. With several changes the last one wins; with none a default record comes back.
    const auto sent = [&stations] {
        TSyncRecord record;
        stations.WithLinks([&record](TStationLinks& links) {
            for (const auto& link : links) {
                for (const TLimitChange& change : link->LimitChanges) {
                    record = *change.Record;
                }
            }
        });
        return record;
    };
    // This has to be an ASSERT: the next step takes the front of the change list, which must not
    // be empty.
    ASSERT_EQ(sent().HighLimit, 80);
    // The logger takes the old limit.
    stations.WithLinks(
        [](TStationLinks& links) { links.front()->LimitChanges.front().Record->Accepted = true; });

    auto form = StartOn(102);
    TVardelDatabase* connection = form->database.get();
    ASSERT_TRUE(StoreTagValue(connection, 1301, Now() - 2 * kScenarioMinute, 12, false, 0));
    EXPECT_DOUBLE_EQ(LatestValue(1301), 12);
    // The command works on the focused row, so the grid row of tag 1301 is looked up and made
    // current first.
    for (TAG* tag : form->findChild<TTagsGrid*>()->Tags()) {
        if (tag->TagID == 1301) {
            form->tagsGrid->setCurrentItem(tag->row);
        }
    }
    ui.dialogs.push_back([](QDialog& shown) {
        auto& dialog = dynamic_cast<TTagPropDlg&>(shown);
        EXPECT_EQ(dialog.idEdit->text(), "1301");
        dialog.hiEdit->setText("90");
        // findData() looks for the table's id rather than its place in the list, so the order of
        // the entries does not matter.
        dialog.ConversionBox->setCurrentIndex(dialog.ConversionBox->findData(1));  // 4..20 to 0..100
        dialog.OkBtnClick();
        return dialog.result();
    });
    form->RunCommand("TagPropMenu");
    // The flag was 32 before as well, so it cannot show that the new limit was marked. The
    // modification time below does: it has to leave the hour-old stamp behind.
    EXPECT_EQ(Rows("SELECT HILIM, CNVTABLEID, MODIFICATIONFLAGS FROM TAGS WHERE TAGID=1301"),
              QStringList{"90|1|32"})
        << ui.messages.join("|").toStdString();
    EXPECT_GT(ModificationTime(1301), flaggedAt + kScenarioMinute);

    // The next value on the same connection goes through the new table: 12 is 50.
    ASSERT_TRUE(StoreTagValue(connection, 1301, Now() - kScenarioMinute, 12, false, 0));
    // (12 - 4) / 16 * 100 = 50. The same 12 was stored unconverted on this connection before, so
    // tag settings remembered from then would give 12 again.
    EXPECT_DOUBLE_EQ(LatestValue(1301), 50);

    // The collector sends the new limit in the logger's units: 90 lies at 18.4 mA.
    collector.SyncLimitChanges();
    // The logger had accepted the limit of 80. A record that is open again shows that the edit
    // started a new transfer.
    const TSyncRecord record = sent();
    EXPECT_FALSE(record.Accepted);
    // The conversion runs backwards for the logger: 4 + 90 / 100 * 16 = 18.4.
    EXPECT_NEAR(record.HighLimit, 18.4, 1e-9);
    EXPECT_TRUE(record.ChangeFlags & kModifiedHiLim);
    // Handing the limit to the link does not clear the flag; the logger has not accepted it yet.
    EXPECT_EQ(Rows("SELECT MODIFICATIONFLAGS FROM TAGS WHERE TAGID=1301"), QStringList{"32"});
}

QORV_INSTANTIATE_DATABASE_TEST(TagDialogScenarioTest);

}  // namespace
