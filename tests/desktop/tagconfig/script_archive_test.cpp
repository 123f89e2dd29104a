// Calculation script archives: what an export writes, what an import reads back into
// the tag dialog, and archives that must leave the dialog as it was.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <memory>

#include "datastore/common/report_parameter.h"
#include "desktop/chartsreports/chartsreports_components.h"
#include "desktop/desktop_components.h"
#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/tagconfig/tagdialog/calc_fun_dlg.h"
#include "desktop/tagconfig/tagdialog/script_archive.h"
#include "desktop/tagconfig/tagdialog/script_templates.h"
#include "desktop/tagconfig/tagdialog/tag_prop_dlg.h"
#include "reportengine/package/zip_members.h"
#include "tests/desktop/tagconfig/tagconfig_test.h"
#include "tests/support/zip_bytes.h"

namespace {

using qorv::testing::TagConfigTest;
using qorv::testing::ZipBytes;

// A file that cannot be opened or an archive without the member gives an empty text, so a failed
// export shows up as a failed comparison in the caller.
QString ScriptArchiveMemberText(const QString& fileName) {
    QFile file(fileName);
    QMap<QString, QByteArray> members;
    if (file.open(QIODevice::ReadOnly)) {
        ReadZipMembers(file.readAll(), {"calcscript.ini"}, &members);
    }
    return QString::fromUtf8(members.value("calcscript.ini"));
}

// This covers the text format alone, without a dialog or database, so it is a plain TEST and not
// repeated per database.
TEST(ScriptArchiveFormat, KeysAreWrittenInTheirOrderWithCNumbers) {
    TScriptArchive archive;
    archive.description = "Tank inflow";
    archive.calcMode = 1;
    archive.calcWindow = 1.5;
    // Periods and shifts are in days: two hours back are -2/24, written with six significant
    // digits as -0.0833333. Reading returns that rounded number, not the original fraction.
    archive.calcWindowShift = ScriptArchiveShift(1, 2.0 / 24, true);
    archive.medianSpan = 80;
    archive.inputTags = {ScriptArchiveInputEntry("Flow", "m3/h"), ScriptArchiveInputEntry("Level", "m")};
    // The blank line gets a key of its own, line2, and the closing line break adds no fourth key.
    // The indent of the third line is written to the archive but does not survive reading.
    archive.script = "var d=0;\r\n\r\n  return d;\r\n";
    EXPECT_EQ(ScriptArchiveIniText(archive),
              "[SETTINGS]\ntype=calculation\nCalcMode=1\nCalcWindow=1.5\nCalcWindowShift=-0.0833333\n"
              "MedianSpan=80\n\n[DESCRIPTION]\nline1=Tank inflow\n\n[INPUTTAGS]\ntag1=Tag Flow;m3/h\n"
              "tag2=Tag Level;m\n\n[SCRIPT]\nline1=var d=0;\nline2=\nline3=  return d;\n");

    TScriptArchive read;
    ASSERT_TRUE(ParseScriptArchive(ScriptArchiveIniText(archive), &read));
    EXPECT_EQ(read.calcWindowShift, -0.0833333);
    EXPECT_EQ(read.script, "var d=0;\r\n\r\nreturn d;\r\n") << "values are read without their blanks";
    // An entry is split at the semicolon into description and unit, so "Tag Flow;m3/h" becomes the
    // pair compared below.
    const auto parameters = ScriptArchiveParameters(read.inputTags);
    ASSERT_EQ(parameters.size(), 2u);
    EXPECT_EQ(parameters[0], std::make_pair(QString("Tag Flow"), QString("m3/h")));

    // Keys without regard to case; a missing line is an empty one; other types are no script.
    ASSERT_TRUE(
        ParseScriptArchive("[settings]\nTYPE=Calculation\ncalcwindow=-2\n[script]\nline1=a\nline3=c\n"
                           "[inputtags]\ntag1=\ntag2=Tag X\n",
                           &read));
    // The window loses its sign on reading, -2 becoming 2, whereas a shift keeps it because there
    // the sign is the direction.
    EXPECT_EQ(read.calcWindow, 2);
    // The parse before this one left 80 in the same object, so 100 shows that a parse starts from
    // defaults and does not keep earlier values.
    EXPECT_EQ(read.medianSpan, 100);
    // The section has two keys and two lines come back: line1 and an empty line for the missing
    // line2. The text under line3 is not among them.
    EXPECT_EQ(read.script, "a\r\n\r\n");
    EXPECT_TRUE(ScriptArchiveParameters(read.inputTags).empty()) << "an entry needs a description";
    EXPECT_FALSE(ParseScriptArchive("[SETTINGS]\ntype=report\n[SCRIPT]\nline1=a\n", &read));
    // Numbers that are not finite read as 0, like any text that is no number.
    for (const char* number : {"nan", "inf", "-inf", "1e999"}) {
        // One arg call replaces both places marked %1, so the window and the shift get the same
        // text.
        ASSERT_TRUE(ParseScriptArchive(QStringLiteral("[SETTINGS]\ntype=calculation\nCalcWindow=%1\n"
                                                      "CalcWindowShift=%1\n")
                                           .arg(QLatin1String(number)),
                                       &read));
        EXPECT_EQ(read.calcWindow, 0) << number;
        EXPECT_EQ(read.calcWindowShift, 0) << number;
    }

    // A backward shift is written negative and a forward one positive. A shift as long as its
    // period, 0.5 of 0.5, is written as 0, and so is a shift when the period itself is 0.
    const struct {
        double period, shift;
        bool back;
        double written;
    } shifts[] = {{1.5, 0.5, true, -0.5}, {1, 0.5, false, 0.5}, {0.5, 0.5, true, 0}, {0, 0.1, true, 0}};
    for (const auto& shift : shifts) {
        EXPECT_EQ(ScriptArchiveShift(shift.period, shift.shift, shift.back), shift.written) << shift.period;
    }
}

// Drives the real tag dialog for export and import. The fixture answers the dialogs on the way:
// the script type chooser and file name in LoadFrom, the selector that links inputs in SetUp.
// Archives live in a temporary folder of the test.
class ScriptArchiveTest : public TagConfigTest {
protected:
    void SetUp() override {
        TagConfigTest::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so without this check the
        // statements below would run on a half-prepared fixture.
        ASSERT_FALSE(HasFatalFailure());
        // This unit is the one both input tags show in the archive text expected by the export
        // test.
        Exec("UPDATE PARAMS SET UNIT='m3/h' WHERE PARID=(SELECT PARID FROM TAGS WHERE TAGID=1001)");
        // The linking selector records what it offers and confirms as it stands.
        DesktopDialogs().Register("TReportTagSelectorDlg", [this](TDialogRequest& request) {
            // The list is emptied at each opening, so it holds what the last selector was offered
            // and stays empty if none was opened.
            offered.clear();
            for (const TReportParameter* parameter : *request.parameters) {
                // Name is the input's description and Value the id of the tag it is linked to, as
                // in "Tag Level=1001".
                offered << parameter->Name + "=" + parameter->Value;
            }
            return int(QDialog::Accepted);
        });
    }
    void TearDown() override {
        // The handler registered in SetUp captures this object, which is destroyed after the test,
        // so the entry must not be used beyond this point.
        RegisterChartsReportsComponents();
        TagConfigTest::TearDown();
    }
    // The dialog gets the address of a member and not of the parameter, which is gone once this
    // function returns. Two dialogs opened in one test would share that member.
    std::unique_ptr<TTagPropDlg> Open(int id, int location) {
        tagIdOut = id;
        return std::make_unique<TTagPropDlg>(nullptr, db, nullptr, &tagIdOut, location, 0.0, 0.0);
    }
    // "Load script ..." with "? Load script from file" and the file dialog giving
    // `fileName` (cancelled when empty).
    void LoadFrom(TTagPropDlg& dialog, const QString& fileName) {
        // The chooser's handler and the file name are queued first, because the click at the end
        // runs through both before it returns.
        ui.dialogs.push_back([](QDialog& shown) {
            auto& chooser = dynamic_cast<TCalcFunDlg&>(shown);
            chooser.TypeBox->setCurrentRow(kScriptFromArchive);
            chooser.OkBtnClick();
            return chooser.result();
        });
        if (!fileName.isEmpty()) {
            ui.fileNames.push_back(fileName);
        }
        dialog.LoadScriptBtnClick();
    }
    // Creates or replaces the file and returns its full path. The content is flushed when the
    // local QFile is destroyed, so it is complete for the reader. A function that returns a value
    // cannot use ASSERT, hence EXPECT.
    QString Write(const QString& name, const QByteArray& bytes) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    int tagIdOut = 0;
    QStringList offered;
    // The folder and its content are deleted with the fixture, so tests do not see one another's
    // archives.
    QTemporaryDir folder;
};

TEST_P(ScriptArchiveTest, AnExportedScriptLoadsBackWithItsSettingsAndInputs) {
    auto dialog = Open(1201, 102);
    ASSERT_EQ(dialog->inputGrid->topLevelItemCount(), 2);
    dialog->descEdit->setText("Tank average");
    dialog->CalcWindowBox->setChecked(true);
    // One day and twelve hours is 1.5 in the archive. The shift of twelve hours is 0.5, negative
    // because of "Back".
    dialog->CalcWindowEdit->setText("01-12:00:00");
    dialog->AggLeftRB->setChecked(true);
    dialog->WindowShiftEdit->setText("12:00:00");
    dialog->WindowShiftBox->setCurrentText("Back");
    dialog->MedianSpanSpin->setValue(80);
    const QString script = dialog->ScriptMemo->toPlainText();
    // The name has no extension; the export adds it, and the file is read below as average.jcs.
    ui.fileNames = {folder.filePath("average")};
    dialog->ExportScriptBtnClick();
    ASSERT_TRUE(ui.messages.isEmpty()) << ui.messages.join("|").toStdString();
    EXPECT_EQ(ui.fileDialogs.back().title, "Save calculation script as ...");
    EXPECT_EQ(dialog->scriptExportFolder, QDir(folder.path()).absolutePath());
    const QString written = ScriptArchiveMemberText(folder.filePath("average.jcs"));
    EXPECT_TRUE(written.contains("CalcMode=1\nCalcWindow=1.5\nCalcWindowShift=-0.5\nMedianSpan=80\n"))
        << written.toStdString();
    EXPECT_TRUE(
        written.contains("line1=Tank average\n\n[INPUTTAGS]\ntag1=Tag Level;m3/h\ntag2=Tag Counter;m3/h\n"))
        << written.toStdString();

    // Back into the same dialog, its settings changed meanwhile: the inputs are offered
    // pre-linked to the current rows.
    dialog->CalcRecentBox->setChecked(true);
    // These settings differ from the exported ones, so the values checked after loading can only
    // have come from the archive.
    dialog->AggRollingRB->setChecked(true);
    dialog->WindowShiftEdit->clear();
    dialog->MedianSpanSpin->setValue(100);
    dialog->descEdit->clear();
    dialog->ScriptMemo->setPlainText("return 0;");
    LoadFrom(*dialog, folder.filePath("average.jcs"));
    EXPECT_EQ(ui.fileDialogs.back().title, "Load calculation script from ...");
    EXPECT_EQ(ui.fileDialogs.back().filter, "Calculation script (*.jcs)");
    EXPECT_EQ(offered, QStringList({"Tag Level=1001", "Tag Counter=1002"}));
    // Both texts are trimmed because a loaded script ends with a line break that the original need
    // not have.
    EXPECT_EQ(dialog->ScriptMemo->toPlainText().trimmed(), script.trimmed());
    EXPECT_EQ(dialog->descEdit->text(), "Tank average");
    EXPECT_TRUE(dialog->CalcWindowBox->isChecked());
    EXPECT_TRUE(dialog->AggLeftRB->isChecked());
    EXPECT_EQ(dialog->CalcWindowEdit->text(), "01-12:00:00");
    EXPECT_EQ(dialog->WindowShiftEdit->text(), "12:00:00");
    EXPECT_EQ(dialog->WindowShiftBox->currentText(), "Back");
    // The shift edit must be usable again too, not just filled.
    EXPECT_TRUE(dialog->WindowShiftEdit->isEnabled());
    EXPECT_EQ(dialog->MedianSpanSpin->value(), 80);
    EXPECT_EQ(dialog->scriptImportFolder, QDir(folder.path()).absolutePath());

    // Without aggregation the archive holds zeros and loading keeps the settings shown.
    dialog->CalcRecentBox->setChecked(true);
    // This name already has its extension, and the archive is found under exactly that name.
    ui.fileNames = {folder.filePath("recent.jcs")};
    dialog->ExportScriptBtnClick();
    EXPECT_TRUE(ScriptArchiveMemberText(folder.filePath("recent.jcs"))
                    .contains("CalcMode=0\nCalcWindow=0\nCalcWindowShift=0\n"));
    // The window setting is switched on before loading, so it would be lost if the zeros of the
    // archive were applied.
    dialog->CalcWindowBox->setChecked(true);
    LoadFrom(*dialog, folder.filePath("recent.jcs"));
    EXPECT_TRUE(dialog->CalcWindowBox->isChecked());
}

TEST_P(ScriptArchiveTest, ACancelledOrUnusableArchiveKeepsTheScript) {
    // This is a valid script text. The archives that carry it must be turned down for the name of
    // the member, not for its content.
    const QByteArray settings =
        "[SETTINGS]\ntype=calculation\n[DESCRIPTION]\nline1=Read\n[SCRIPT]\nline1=return 7;\n";
    // The name labels the case in the test output. Just the file that is no zip raises a message;
    // archives without a usable script are passed over silently.
    const struct {
        const char* name;
        QByteArray bytes;  // empty: the file dialog is cancelled
        bool message;
    } archives[] = {
        {"cancelled", {}, false},
        {"not a zip", "[SETTINGS]\ntype=calculation\n", true},
        {"another member", ZipBytes({{"chart.ini", settings}}), false},
        {"another type", ZipBytes({{"calcscript.ini", "[SETTINGS]\ntype=report\n[SCRIPT]\nline1=x\n"}}),
         false},
        {"parent path", ZipBytes({{"../calcscript.ini", settings}}), false},
        {"sub folder", ZipBytes({{"sub/calcscript.ini", settings}}), false},
        {"symbolic link", ZipBytes({{"calcscript.ini", "/etc/hostname", true}}), false},
    };
    // One dialog serves the whole table, so a change slipping through in one case would also fail
    // the cases after it.
    auto dialog = Open(1201, 102);
    const QString script = dialog->ScriptMemo->toPlainText();
    for (const auto& archive : archives) {
        SCOPED_TRACE(archive.name);
        ui.messages.clear();
        // An empty name makes LoadFrom queue no file, which is how the file dialog is cancelled.
        // The other cases overwrite the same archive in turn.
        LoadFrom(*dialog, archive.bytes.isEmpty() ? QString() : Write("archive.jcs", archive.bytes));
        EXPECT_EQ(dialog->ScriptMemo->toPlainText(), script);
        // The description would read "Read" if the settings text had been applied.
        EXPECT_EQ(dialog->descEdit->text(), "");
        // The list stays empty because the linking selector must not open for an archive that is
        // not accepted.
        EXPECT_TRUE(offered.isEmpty());
        EXPECT_EQ(ui.messages.size(), archive.message ? 1 : 0) << ui.messages.join("|").toStdString();
        if (archive.message) {
            // value(0) gives an empty string when there is no message, so this fails cleanly
            // instead of indexing past the end.
            EXPECT_TRUE(ui.messages.value(0).startsWith("Failed to import calculation script!\nException: "));
        }
        // Apart from the archive itself the folder must be empty; anything else would be a member
        // unpacked to disk.
        QStringList unpacked = QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        unpacked.removeAll("archive.jcs");
        EXPECT_TRUE(unpacked.isEmpty()) << unpacked.join("|").toStdString();
    }

    // The product-prefixed member is read when the plain one is missing, and a member
    // in the Windows code page arrives as the same text.
    LoadFrom(*dialog, Write("archive.jcs", ZipBytes({{"qorvLumetraxcalcscript.ini",
                                                      "[SETTINGS]\ntype=calculation\n[DESCRIPTION]\n"
                                                      "line1=F\xFCllstand\n[SCRIPT]\nline1=return 7;\n"}})));
    // The edit returns its text with plain line feeds although the parsed script uses carriage
    // return and line feed.
    EXPECT_EQ(dialog->ScriptMemo->toPlainText(), "return 7;\n");
    // The byte FC is ü in the Windows code page and cannot occur in UTF-8, so the reader has to
    // notice that the text is not UTF-8.
    EXPECT_EQ(dialog->descEdit->text(), "Füllstand");
    EXPECT_EQ(dialog->inputGrid->topLevelItemCount(), 2) << "an archive without inputs keeps the input rows";
}

}  // namespace

// The suite class sits in the unnamed namespace but stays visible to the rest of this source file,
// so it can be instantiated out here.
QORV_INSTANTIATE_DATABASE_TEST(ScriptArchiveTest);
