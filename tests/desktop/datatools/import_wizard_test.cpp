/*
 * Drives the import wizard without showing it, by setting its controls and calling its click
 * handlers directly, on a small file written to a temporary folder. TScriptedUi stands in for the
 * user: answers, file names and dialog callbacks are queued before the step that needs them, and
 * messages and dialogs are recorded for the checks. Most tests walk the pages in order from raw
 * data to preview and then look at the database or open a second wizard to see what was stored.
 * The last test class reaches the same dialog through the main window's command.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "datastore/sql/dialect.h"
#include "datastore/sql/query.h"
#include "desktop/datatools/import/import_components.h"
#include "desktop/datatools/import/import_dlg.h"
#include "desktop/mainwindow/shell/dialog_registry.h"
#include "tests/desktop/support/desktop_window_test.h"
#include "tests/support/window_screenshot.h"

// The import wizard on the fixture database: its pages, its checks, an import through
// the pages, and the window's command that opens it.
namespace {

using qorv::testing::TScriptedUi;

// A names row, a units row and two records with decimal commas. The bytes C2 B0 are the degree
// sign in UTF-8, so the unit of Wind reads "°".
const char kWizardSample[] =
    "Time;Level;Wind\r\n"
    ";m;\xC2\xB0\r\n"
    "17/12/2026 10:00:00;1,5;350\r\n"
    "17/12/2026 11:00:00;2,5;10\r\n";

class ImportWizardTest : public qorv::testing::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        fixture = qorv::testing::StartFromDesktopFixture(*this);
        ASSERT_FALSE(HasFatalFailure());
        dataFile = folder.filePath("sample.csv");
        QFile file(dataFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is closed when SetUp returns and the QFile is destroyed, so its content is on
        // disk before a test opens the wizard.
        file.write(kWizardSample);
    }

    // The constructor already reads the data file, which is why a failure can be asked for before
    // any page is shown. Each call gives a new wizard that starts from the settings stored for the
    // location at that moment.
    std::unique_ptr<TImportDlg> Open() {
        auto dialog = std::make_unique<TImportDlg>(nullptr, dataFile, fixture.locationId, db);
        EXPECT_FALSE(dialog->OpenFailed());
        return dialog;
    }
    // The wizard marks a refused control through its style sheet, so the text of the sheet is what
    // can be tested.
    static bool IsRed(QWidget* control) { return control->styleSheet().contains("red"); }

    TScriptedUi ui;
    TLaunchFixture fixture;
    QTemporaryDir folder;
    QString dataFile;
};

// With the script off, Next goes from raw data straight to the format page and Prev goes straight
// back; with it on, the script and interim pages lie between them.
TEST_P(ImportWizardTest, NavigatesOverTheScriptPagesOnlyWhilePreprocessingIsOff) {
    auto dialog = Open();
    EXPECT_EQ(dialog->RawLines.size(), 4);
    EXPECT_EQ(dialog->FieldSepList->currentText(), ";");
    EXPECT_EQ(dialog->FormatList->currentText(), "yyyy/dd/mm hh:nn:ss");
    EXPECT_EQ(dialog->TagGrid->rowCount(), 0);
    EXPECT_FALSE(dialog->PageTabVisible(TImportDlg::ScriptPage));
    EXPECT_FALSE(dialog->PrevBtn->isEnabled());

    dialog->NextBtnClick();
    EXPECT_EQ(dialog->CurrentPage(), TImportDlg::FormatPage);
    dialog->PrevBtnClick();
    EXPECT_EQ(dialog->CurrentPage(), TImportDlg::RawDataPage);

    dialog->ScriptCB->setChecked(true);
    // setChecked does not emit clicked, so the handler has to be called by hand after it.
    dialog->ScriptCBClick();
    EXPECT_TRUE(dialog->PageTabVisible(TImportDlg::InterimPage));
    EXPECT_EQ(dialog->ScriptEdit->toPlainText(), "var sInterimData = sRawData;\nreturn sInterimData;");
    // The script offered at first returns its input unchanged, so the interim lines equal the raw
    // ones.
    EXPECT_EQ(dialog->InterimLines, dialog->RawLines);
    for (int page : {TImportDlg::ScriptPage, TImportDlg::InterimPage, TImportDlg::FormatPage}) {
        dialog->NextBtnClick();
        EXPECT_EQ(dialog->CurrentPage(), page);
    }
    // Two steps back from the format page: over the interim page to the script page.
    dialog->PrevBtnClick();
    dialog->PrevBtnClick();
    ASSERT_EQ(dialog->CurrentPage(), TImportDlg::ScriptPage);
    // A script that fails keeps the wizard on its page with its error shown.
    dialog->ScriptEdit->setPlainText("return (;");
    dialog->NextBtnClick();
    EXPECT_EQ(dialog->CurrentPage(), TImportDlg::ScriptPage);
    ASSERT_FALSE(ui.messages.isEmpty());
    EXPECT_TRUE(ui.messages.last().contains("SyntaxError")) << qPrintable(ui.messages.last());
    EXPECT_TRUE(dialog->InterimLines.isEmpty());
    // Leaving backwards is refused too, not just going on with Next.
    EXPECT_FALSE(dialog->WizardControlChanging(TImportDlg::RawDataPage));
}

TEST_P(ImportWizardTest, RefusedSettingsAreMarkedRed) {
    // Each case changes the format page, presses Next and names the controls that must be red and
    // the page the wizard is then on. The short format "yymd" is the exception among them: it is
    // marked red, yet the wizard goes on to the columns page. The phrases "Abc" and "aBC " count
    // as the same, so neither case nor the trailing blank makes a difference.
    struct {
        const char* what;
        std::function<void(TImportDlg&)> change;
        std::function<QList<QWidget*>(TImportDlg&)> red;
        int page;
    } cases[] = {
        {"same separators", [](TImportDlg& d) { d.DecimalSepList->setCurrentIndex(1); d.FieldSepList->setCurrentIndex(2); },
         [](TImportDlg& d) { return QList<QWidget*>{d.FieldSepList, d.DecimalSepList}; }, TImportDlg::FormatPage},
        {"short format", [](TImportDlg& d) { d.FormatList->setEditText("yymd"); },
         [](TImportDlg& d) { return QList<QWidget*>{d.FormatList}; }, TImportDlg::ColumnsPage},
        {"format without a day", [](TImportDlg& d) { d.FormatList->setEditText("yyyy/mm hh"); },
         [](TImportDlg& d) { return QList<QWidget*>{d.FormatList}; }, TImportDlg::FormatPage},
        {"quote in the format", [](TImportDlg& d) { d.FormatList->setEditText("yyyy/mm/dd \"h\""); },
         [](TImportDlg& d) { return QList<QWidget*>{d.FormatList}; }, TImportDlg::FormatPage},
        {"same phrases", [](TImportDlg& d) { d.IncludeEdit->setText("Abc"); d.ExcludeEdit->setText("aBC "); },
         [](TImportDlg& d) { return QList<QWidget*>{d.IncludeEdit, d.ExcludeEdit}; }, TImportDlg::FormatPage},
        {"quote in a phrase", [](TImportDlg& d) { d.ExcludeEdit->setText("a\"b"); },
         [](TImportDlg& d) { return QList<QWidget*>{d.ExcludeEdit}; }, TImportDlg::FormatPage},
    };
    for (const auto& c : cases) {
        // A new wizard for each case, so that the changes and red marks of one do not reach the
        // next.
        auto dialog = Open();
        dialog->SetPage(TImportDlg::FormatPage);
        c.change(*dialog);
        dialog->NextBtnClick();
        EXPECT_EQ(dialog->CurrentPage(), c.page) << c.what;
        for (QWidget* control : c.red(*dialog))
            EXPECT_TRUE(IsRed(control)) << c.what << " " << qPrintable(control->metaObject()->className());
    }

    // A tab picked while the settings are refused: the tab bar and the buttons stay with
    // the page the wizard is on.
    auto dialog = Open();
    dialog->SetPage(TImportDlg::FormatPage);
    dialog->WizardControlChange();
    dialog->DecimalSepList->setCurrentIndex(1);
    dialog->FieldSepList->setCurrentIndex(2);
    // A real click sends this signal before the tab bar changes its index. Both steps are repeated
    // in that order, because the wizard has to refuse the page and then put the index back.
    emit dialog->PageTabs->tabBarClicked(TImportDlg::PreviewPage);
    dialog->PageTabs->setCurrentIndex(TImportDlg::PreviewPage);  // what the tab bar does after the click
    EXPECT_EQ(dialog->CurrentPage(), TImportDlg::FormatPage);
    EXPECT_EQ(dialog->PageTabs->currentIndex(), TImportDlg::FormatPage);
    // "&Import" belongs to the preview page; seeing it here would mean that the button had
    // followed the refused tab.
    EXPECT_EQ(dialog->NextBtn->text(), "&Next");
}

// Names from a names row are data: a double quote or a ";" in them neither traps the
// wizard nor reaches the stored settings in a form that cannot be read back.
TEST_P(ImportWizardTest, NamesHoldingQuotesOrSemicolonsAreImported) {
    QFile file(dataFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Opening for writing has emptied the sample, so this replaces it. Quotes inside a field stay
    // part of the name, while quotes around a whole field are taken off and protect the ';'
    // between them.
    file.write("Time;Temp \"in\";\"Flow;total\"\r\n17/12/2026 10:00:00;1,5;7\r\n");
    // The QFile lives until the end of the test, so without this close the wizard could read a
    // file whose buffer is not yet written out.
    file.close();
    auto dialog = Open();
    dialog->NextBtnClick();
    dialog->DecimalSepList->setCurrentIndex(1);
    dialog->FormatList->setEditText("dd/mm/yyyy hh:nn:ss");
    dialog->NamesRowSpin->setValue(1);
    dialog->NextBtnClick();
    ASSERT_EQ(dialog->CurrentPage(), TImportDlg::ColumnsPage);
    // Each click adds a row for the next column of the file, so the two rows stand for columns 2
    // and 3 after the time.
    dialog->AddInputBtnClick();
    dialog->AddInputBtnClick();
    EXPECT_EQ(dialog->TagGrid->item(0, TImportDlg::NameColumn)->text(), "Temp \"in\"");
    EXPECT_EQ(dialog->TagGrid->item(1, TImportDlg::NameColumn)->text(), "Flow;total");
    dialog->NextBtnClick();
    ASSERT_EQ(dialog->CurrentPage(), TImportDlg::PreviewPage);
    EXPECT_EQ(dialog->PageTabs->currentIndex(), TImportDlg::PreviewPage);
    EXPECT_EQ(dialog->NextBtn->text(), "&Import");
    ASSERT_TRUE(dialog->NextBtn->isEnabled()) << qPrintable(ui.messages.join("\n"));
    ui.answers = {true};
    dialog->NextBtnClick();
    EXPECT_EQ(ui.messages.last(), "Import completed successfully!");
    TADOQuery query(db);
    query.SetSQL("SELECT TAGNAME FROM TAGS WHERE TAGID>1010 ORDER BY TAGID");
    QStringList tags;
    for (query.Open(); !query.Eof(); query.Next())
        tags << query.Fields(0)->AsString();
    EXPECT_EQ(tags, (QStringList{"Temp \"in\"", "Flow;total"}));
    // A second wizard has to parse the stored settings again; a badly escaped name would break the
    // row count or the text here.
    auto next = Open();
    ASSERT_EQ(next->TagGrid->rowCount(), 2);
    EXPECT_EQ(next->TagGrid->item(1, TImportDlg::TagColumn)->text(), "Flow;total");
}

TEST_P(ImportWizardTest, ImportsThroughThePagesAndTheSettingsComeBack) {
    auto dialog = Open();
    qorv::testing::SaveScreenshot(*dialog, "import_wizard_raw_data.png");
    dialog->NextBtnClick();
    dialog->DecimalSepList->setCurrentIndex(1);
    dialog->FormatList->setEditText("dd/mm/yyyy hh:nn:ss");
    dialog->TimeZoneSpin->setValue(1);
    dialog->NamesRowSpin->setValue(1);
    dialog->UnitsRowSpin->setValue(2);
    // Names in row 1 and units in row 2 push the first data row to 3, and its minimum moves as
    // well, so that data cannot start inside the header.
    EXPECT_EQ(dialog->FirstRowSpin->value(), 3);
    EXPECT_EQ(dialog->FirstRowSpin->minimum(), 3);
    dialog->NextBtnClick();
    ASSERT_EQ(dialog->CurrentPage(), TImportDlg::ColumnsPage);
    EXPECT_EQ(dialog->TagGrid->horizontalHeaderItem(TImportDlg::PositionColumn)->text(), "Column nr.");
    EXPECT_TRUE(dialog->TagGrid->isColumnHidden(TImportDlg::LengthColumn));
    EXPECT_EQ(dialog->TimestampGrid->item(0, 2)->text(), "17/12/2026 10:00:00");

    dialog->AddInputBtnClick();
    dialog->AddInputBtnClick();
    const auto cell = [&dialog](int row, int column) { return dialog->TagGrid->item(row, column)->text(); };
    // Column 1 holds the time, so the first added input takes column 2 and the second column 3.
    EXPECT_EQ(cell(0, TImportDlg::PositionColumn), "2");
    EXPECT_EQ(cell(1, TImportDlg::PositionColumn), "3");
    EXPECT_EQ(cell(0, TImportDlg::NameColumn), "Level");
    EXPECT_EQ(cell(1, TImportDlg::UnitColumn), QStringLiteral("°"));
    EXPECT_EQ(cell(1, TImportDlg::ExampleColumn), "350");
    EXPECT_FALSE(dialog->TagGrid->item(0, TImportDlg::NameColumn)->flags() & Qt::ItemIsEditable);
    // The row added last is the current one, and being the bottom row it can only move up.
    EXPECT_TRUE(dialog->UpBtn->isEnabled());
    EXPECT_FALSE(dialog->DownBtn->isEnabled());
    qorv::testing::SaveScreenshot(*dialog, "import_wizard_column_properties.png");

    // A file that cannot be written says so.
    ui.fileNames = {folder.filePath("missing/saved.iwp")};
    dialog->SaveBtnClick();
    ASSERT_FALSE(ui.messages.isEmpty());
    EXPECT_TRUE(ui.messages.last().startsWith("Cannot save the import properties")) << qPrintable(ui.messages.last());

    // Saved to a file and loaded back, the rows stay as they are.
    const QString iwp = folder.filePath("saved.iwp");
    // One name for the save dialog and one for the load dialog; they are used up in this order.
    ui.fileNames = {iwp, iwp};
    dialog->SaveBtnClick();
    ASSERT_TRUE(QFile::exists(iwp));
    dialog->LoadBtnClick();
    // Loading settings sends the wizard back to its first page, so the preview has to be reached
    // again below.
    EXPECT_EQ(dialog->CurrentPage(), TImportDlg::RawDataPage);
    EXPECT_EQ(dialog->TagGrid->rowCount(), 2);
    EXPECT_EQ(ui.fileDialogs.back().folder, folder.path());

    dialog->SetPage(TImportDlg::PreviewPage);
    dialog->WizardControlChange();
    EXPECT_TRUE(dialog->NextBtn->isEnabled());
    EXPECT_EQ(dialog->NextBtn->text(), "&Import");
    const QAbstractItemModel* preview = dialog->PreviewGrid->model();
    // Three rows for two records: row 0 lies ahead of the data. Row 1 is the 10:00 record, shown
    // as 11:00 because of the one hour of time zone, and row 2 holds the 2,5 of the second record.
    ASSERT_EQ(preview->rowCount(), 3);
    EXPECT_EQ(preview->index(1, 0).data().toString(), "17-Dec-2026 11:00:00");
    EXPECT_EQ(preview->index(2, 1).data().toString(), "2.5");
    qorv::testing::SaveScreenshot(*dialog, "import_wizard_preview.png");

    ui.answers = {true};
    dialog->NextBtnClick();
    EXPECT_EQ(dialog->result(), kDialogYes);
    EXPECT_EQ(ui.messages.last(), "Import completed successfully!");
    TADOQuery query(db);
    query.SetSQL("SELECT TAGNAME, TAGTYPE FROM TAGS WHERE TAGID>1010 ORDER BY TAGID");
    QStringList tags;
    for (query.Open(); !query.Eof(); query.Next())
        tags << query.Fields(0)->AsString() + "|" + query.Fields(1)->AsString();
    // Wind becomes type 6 through its unit "°"; Level, in metres, is type 0.
    EXPECT_EQ(tags, (QStringList{"Level|0", "Wind|6"}));

    // The next wizard starts from the stored settings, assigned to the new tags.
    auto next = Open();
    EXPECT_EQ(next->DecimalSepList->currentText(), ", (comma)");
    ASSERT_EQ(next->TagGrid->rowCount(), 2);
    EXPECT_EQ(next->TagGrid->item(1, TImportDlg::TagColumn)->text(), "Wind");
}

TEST_P(ImportWizardTest, NoThenYesStoresOnlyTheSettings) {
    auto dialog = Open();
    dialog->NextBtnClick();
    dialog->NextBtnClick();
    dialog->AddInputBtnClick();
    // Choosing an existing tag takes over its conversion.
    db->Execute(QStringLiteral("UPDATE TAGS SET FACTOR=2.5, %1=-1, FACTORMODE=1 WHERE TAGID=%2")
                    .arg(SqlName(db->Dialect, "OFFSET"))
                    .arg(fixture.tagId));
    // The tag was changed in the database after the wizard had opened, so the values expected
    // below show that the conversion is read when the tag is chosen and not when the wizard
    // starts.
    dialog->TagGrid->item(0, TImportDlg::TagColumn)->setText("Level");
    EXPECT_EQ(dialog->TagGrid->item(0, TImportDlg::FactorColumn)->text(), "2.5");
    EXPECT_EQ(dialog->TagGrid->item(0, TImportDlg::OffsetColumn)->text(), "-1");
    EXPECT_EQ(dialog->TagGrid->item(0, TImportDlg::ReciprokeColumn)->checkState(), Qt::Checked);

    dialog->SetPage(TImportDlg::PreviewPage);
    // The default format does not read the sample's dates: the import stays disabled.
    dialog->WizardControlChange();
    EXPECT_FALSE(dialog->NextBtn->isEnabled());
    EXPECT_EQ(ui.messages.last(), "Invalid date/time at raw data record# 0001");
    // The bar stands at the failing row, not at 0%.
    EXPECT_EQ(dialog->Progress->value(), 1);
    // The dialog itself is never shown, so isVisible would be false in any case; isVisibleTo asks
    // whether the bar would appear together with the dialog.
    EXPECT_TRUE(dialog->Progress->isVisibleTo(dialog.get()));
    qorv::testing::SaveScreenshot(*dialog, "import_wizard_preview_error.png");

    // The first question is answered with no, which declines the import, and the second with yes,
    // which stores the settings alone. The handler is called directly, so the disabled button does
    // not hold it back.
    ui.answers = {false, true};
    dialog->NextBtnClick();
    EXPECT_EQ(dialog->result(), TImportDlg::kImportDialogNo);
    TADOQuery query(db);
    query.SetSQL("SELECT COUNT(*) FROM TAGS WHERE TAGID>1010");
    query.Open();
    EXPECT_EQ(query.Fields(0)->AsInteger(), 0);
    auto next = Open();
    ASSERT_EQ(next->TagGrid->rowCount(), 1);
    EXPECT_EQ(next->TagGrid->item(0, TImportDlg::TagColumn)->text(), "Level");
}

TEST_P(ImportWizardTest, AFileThatCannotBeReadIsReportedAndTheWizardStaysClosed) {
    TDialogRequest request;
    request.database = db;
    request.locationId = fixture.locationId;
    request.fileName = folder.filePath("missing.csv");
    // The dialog is looked up by its name, so the components have to be registered before Show.
    RegisterImportComponents();
    EXPECT_EQ(DesktopDialogs().Show("TImportDlg", request), QDialog::Rejected);
    // No dialog was run: the failure is reported before the wizard would appear, with a single
    // message that names the file.
    EXPECT_TRUE(ui.dialogsRun.isEmpty());
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].contains("missing.csv")) << qPrintable(ui.messages[0]);
}

QORV_INSTANTIATE_DATABASE_TEST(ImportWizardTest);

class ImportCommandTest : public qorv::testing::DesktopWindowTest {};

TEST_P(ImportCommandTest, TheWindowsImportCommandOpensTheWizardOnTheLocation) {
    auto form = Start(qorv::testing::kAdministratorName, qorv::testing::kAdministratorPassword);
    // The command takes its location from the tree, so the node has to be selected first.
    form->NavTree->setCurrentItem(form->hooks.FindLocationNode(fixture.locationId));
    QTemporaryDir dataFolder;
    const QString path = dataFolder.filePath("data.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kWizardSample);
    file.close();
    ui.fileNames = {path};
    // Tells the outcomes apart: -1 if no dialog was run, -2 if it was another dialog, otherwise
    // the number of lines that the wizard read.
    int rows = -1;
    // Queued before the command, since the menu handler returns only after the dialog has been
    // answered.
    ui.dialogs.push_back([&rows](QDialog& dialog) {
        auto* wizard = qobject_cast<TImportDlg*>(&dialog);
        rows = wizard ? static_cast<int>(wizard->RawLines.size()) : -2;
        return kDialogYes;
    });
    form->DataImportMenuClick();
    EXPECT_TRUE(ui.dialogsRun.contains("TImportDlg")) << qPrintable(ui.dialogsRun.join(","));
    EXPECT_EQ(rows, 4);
    EXPECT_EQ(ui.fileDialogs.back().title, "Open import file");
}

QORV_INSTANTIATE_DATABASE_TEST(ImportCommandTest);

}  // namespace
