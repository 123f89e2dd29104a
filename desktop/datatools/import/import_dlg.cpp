/*
 * Runs the settings side of the import wizard: it loads the data file and the location's stored
 * settings, shows them in the controls and gathers them again for checking, saving or loading.
 * ImportProperties is the model between the two sides: ShowProperties copies it into the controls
 * and CollectProperties copies the controls back. The reader works on that same object and on
 * InterimLines through pointers, so it must be given the new object whenever ImportProperties is
 * replaced. Tags and conversion tables appear in the grid by name and are turned back into ids
 * through the lists read by LoadLists.
 */
#include "desktop/datatools/import/import_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableWidget>

#include "datastore/common/number_input.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "desktop/datatools/import/import_grid_models.h"
#include "desktop/datatools/import/import_text_file.h"
#include "desktop/datatools/import/stored_import_properties.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "platform/atomic_file.h"

namespace {

// A ".iwp" file is one line; anything far longer is not one.
constexpr qint64 kMaxPropertiesFileBytes = 1024 * 1024;

// Both texts serve as list entries with id 0. The grid stores the text and looks the id up by it,
// so an entry and the cell that names it must be spelled alike.
const char kCreateNewTagText[] = "Create new database Tag";
const char kNoConversionText[] = "None (1:1)";

// Marks a control whose entry failed a check red, or gives it its window colour back.
void MarkImportControl(QWidget* control, bool failed) {
    control->setStyleSheet(failed ? QStringLiteral("background-color: red;") : QString());
}

// A text that the stored settings cannot hold as it is.
bool HoldsImportQuote(const QString& text) {
    return text.contains(QLatin1Char('"'));
}

}  // namespace

// The form is built first because FormCreate writes into its controls and models. After a failed
// read the object exists but has no ImportProperties, so callers must ask OpenFailed before
// showing it.
TImportDlg::TImportDlg(QWidget* owner, const QString& fileName, int locationId, TVardelDatabase* connection)
    : QDialog(owner), connection_(connection), locationId_(locationId) {
    BuildForm();
    FormCreate(fileName);
}

TImportDlg::~TImportDlg() = default;

void TImportDlg::FormCreate(const QString& fileName) {
    // Only the display is in capitals; the file is opened by the name as given, which matters
    // where file names are case-sensitive.
    FileNameEdit->setText(fileName.toUpper());
    QString error;
    if (!RawLines.Open(fileName, error)) {
        // Half-loaded settings would be imported wrongly: the wizard does not open.
        openFailed_ = true;
        Prompt().ShowError(this, QStringLiteral("The import file \"%1\" cannot be read: %2").arg(fileName, error));
        return;
    }
    // The interim lines start as a copy of the raw ones, so the later pages have data even when no
    // script is used.
    InterimLines = RawLines;
    rawModel_->SetLines(&RawLines);
    interimModel_->SetLines(&InterimLines);

    QString propertiesLine;
    QString script;
    // The location keeps the settings line and the script in one stored text, which is split here.
    // Only the line goes to FileProperties; the script goes straight into its editor.
    SplitStoredImportProperties(ReadLocationImportProperties(connection_, locationId_), propertiesLine, script);
    // The lists must be there before ShowProperties, as SetTagRow looks up the names of tags and
    // conversion tables in them.
    LoadLists();
    ImportProperties = std::make_unique<FileProperties>(propertiesLine);
    ScriptEdit->setPlainText(script);
    ShowProperties();
}

void TImportDlg::LoadLists() {
    // Runs one query and hands each row to the callback. An exception is caught per query: the
    // user sees the message, that list keeps the rows read so far and the next list is still
    // loaded.
    const auto load = [this](const QString& sql, const std::function<void(TADOQuery&)>& row) {
        try {
            TADOQuery query(connection_);
            query.ReadOnlyForwardOnly = true;
            query.SetSQL(sql);
            SetQueryParam(query.Parameters, QStringLiteral("locId"), locationId_, false, 0);
            for (query.Open(); !query.Eof(); query.Next())
                row(query);
        } catch (const std::exception& error) {
            Prompt().ShowError(this, QString::fromUtf8(error.what()));
        }
    };
    tagEntries_ = {{0, QString::fromLatin1(kCreateNewTagText)}};
    load(QStringLiteral("SELECT TAGID, TAGNAME, CALCSCRIPT FROM TAGS WHERE LOCID=:locId ORDER BY ORDERNR"),
         [this](TADOQuery& query) {
             // Tags with a calculation script are left out, so they are not offered as targets for
             // imported values.
             if (query.Fields(2)->AsString().isEmpty())
                 tagEntries_.append({query.Fields(0)->AsInteger(), query.Fields(1)->AsString()});
         });
    unitCodes_.clear();
    load(QStringLiteral("SELECT PARCODE FROM PARAMS ORDER BY PARCODE"),
         [this](TADOQuery& query) { unitCodes_ << query.Fields(0)->AsString(); });
    conversionEntries_ = {{0, QString::fromLatin1(kNoConversionText)}};
    load(QStringLiteral("SELECT CNVTABLEID, CNVTABLENAME FROM CONVERSIONTABLES ORDER BY CNVTABLENAME"),
         [this](TADOQuery& query) {
             conversionEntries_.append({query.Fields(0)->AsInteger(), query.Fields(1)->AsString()});
         });
}

// Fills every page from ImportProperties and goes back to the first one. It needs ImportProperties
// to be set, and what the controls held before is overwritten.
void TImportDlg::ShowProperties() {
    const FileProperties& p = *ImportProperties;
    filling_ = true;
    SetPage(RawDataPage);
    PrevBtn->setEnabled(false);
    NextBtn->setText(QStringLiteral("&Next"));
    NextBtn->setEnabled(true);
    SelectComboItem(FieldSepList, p.FieldSeparator);
    SelectComboItem(DecimalSepList, p.DecimalSeparator);
    SelectComboItem(TextMarkerList, p.TextMarker);
    // The format is set as free text, since a stored one need not be among the entries of the
    // list.
    FormatList->setEditText(p.DateTimeFormat);
    TimeZoneSpin->setValue(p.TimeZoneHours);
    NamesRowSpin->setValue(p.NamesRow);
    CodesRowSpin->setValue(p.CodesRow);
    UnitsRowSpin->setValue(p.UnitsRow);
    FirstRowSpin->setValue(p.FirstRecordRow);
    LastRowSpin->setValue(p.LastRecordRow);
    IncludeEdit->setText(p.IncludeFilter);
    ExcludeEdit->setText(p.ExcludeFilter);

    const QStringList stampNames{QStringLiteral("Date column"), QStringLiteral("Time column")};
    // Row 0 is the date and row 1 the time; CollectProperties reads them back by the same row
    // numbers. Only the position in column 1 can be edited, as the other two items are given no
    // editable flag.
    const int stampPositions[] = {p.DatePosition, p.TimePosition};
    for (int row = 0; row < 2; ++row) {
        auto* name = new QTableWidgetItem(stampNames[row]);
        name->setFlags(Qt::ItemIsEnabled);
        TimestampGrid->setItem(row, 0, name);
        TimestampGrid->setItem(row, 1, new QTableWidgetItem(QString::number(stampPositions[row])));
        auto* example = new QTableWidgetItem;
        example->setFlags(Qt::ItemIsEnabled);
        TimestampGrid->setItem(row, 2, example);
    }

    TagGrid->setRowCount(0);
    for (const auto& tag : p.TagColumns) {
        const int row = TagGrid->rowCount();
        TagGrid->insertRow(row);
        SetTagRow(row, *tag);
    }
    // The flag is cleared before the steps below. ScriptCBClick is called directly because
    // setChecked does not emit clicked, and emits toggled only if the state changes, so the form
    // would otherwise not follow the loaded setting.
    filling_ = false;
    ScriptCB->setChecked(p.UsePreprocess);
    ScriptCBClick();
    TagListChange();
}

void TImportDlg::SetTagRow(int row, const TagProperties& tag) {
    // ShowProperties calls this with the flag already set, so the earlier value is restored at the
    // end. Simply clearing it would end the filling state after the first row.
    const bool wasFilling = filling_;
    filling_ = true;
    // A tag deleted meanwhile: the tag of the same name, else a new tag.
    QString tagText = NumberedEntryText(tagEntries_, tag.TagId);
    // For example, a stored tag 12 named "Level" that is gone from the list is matched to a
    // present tag called "Level", whatever its id. Only ids above 0 count, since 0 stands for the
    // entry that creates a tag.
    if (tagText.isEmpty() && NumberedEntryId(tagEntries_, tag.TagText) > 0)
        tagText = tag.TagText;
    if (tagText.isEmpty())
        tagText = QString::fromLatin1(kCreateNewTagText);
    const auto set = [this, row](int column, const QString& text) {
        auto* item = new QTableWidgetItem(text);
        if (column == ExampleColumn)
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        TagGrid->setItem(row, column, item);
    };
    set(TagColumn, tagText);
    set(PositionColumn, QString::number(tag.FieldPosition));
    set(LengthColumn, QString::number(tag.FieldLength));
    set(ExampleColumn, QString());
    set(NameColumn, tag.TagName);
    set(CodeColumn, tag.TagCode);
    set(UnitColumn, tag.TagUnit);
    set(FactorColumn, QString::number(tag.ValueFactor, 'g', 15));
    set(OffsetColumn, QString::number(tag.ValueOffset, 'g', 15));
    // This cell carries a check box in place of text, so CollectTagColumns must read its check
    // state. Without the editable flag no text can be typed over it.
    auto* reciproke = new QTableWidgetItem;
    reciproke->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    reciproke->setCheckState(tag.FactorMode > 0 ? Qt::Checked : Qt::Unchecked);
    TagGrid->setItem(row, ReciprokeColumn, reciproke);
    set(ConversionColumn, NumberedEntryText(conversionEntries_, tag.ConversionTableId));
    filling_ = wasFilling;
}

// Copies the controls into ImportProperties, then checks them and stops at the first failure. On
// false the plain settings already hold the new entries, while the tag columns and FirstRecordText
// are still the old ones, so callers must not go on with them.
bool TImportDlg::CollectProperties() {
    FileProperties& p = *ImportProperties;
    // Marks of an earlier attempt are cleared first, or a corrected control would stay red. The
    // list type is spelled out because the pointers are of different classes and none could be
    // deduced.
    for (QWidget* control : std::initializer_list<QWidget*>{FieldSepList, DecimalSepList, FormatList, IncludeEdit, ExcludeEdit})
        MarkImportControl(control, false);

    p.UsePreprocess = ScriptCB->isChecked();
    // The fallback codes repeat the defaults in FileProperties and should be changed along with
    // them.
    p.FieldSeparator = SelectedComboCode(FieldSepList, 59);
    p.DecimalSeparator = SelectedComboCode(DecimalSepList, 46);
    p.TextMarker = SelectedComboCode(TextMarkerList, 34);
    p.DateTimeFormat = FormatList->currentText().trimmed();
    p.TimeZoneHours = TimeZoneSpin->value();
    p.NamesRow = NamesRowSpin->value();
    p.CodesRow = CodesRowSpin->value();
    p.UnitsRow = UnitsRowSpin->value();
    p.FirstRecordRow = FirstRowSpin->value();
    p.LastRecordRow = LastRowSpin->value();
    p.IncludeFilter = IncludeEdit->text().trimmed();
    p.ExcludeFilter = ExcludeEdit->text().trimmed();
    // The reader is tied to the interim lines, not the raw ones, so it sees what the preprocess
    // script made of the file.
    Reader.SetSource(ImportProperties.get(), &InterimLines);
    Reader.SetPhrases(p.IncludeFilter, p.ExcludeFilter);
    // Positions count from 1. An empty cell or a word converts to 0, and 0 or a negative number is
    // raised to 1.
    const auto position = [this](int row) {
        const QTableWidgetItem* item = TimestampGrid->item(row, 1);
        return item ? qMax(1, item->text().toInt()) : 1;
    };
    p.DatePosition = position(0);
    p.TimePosition = position(1);

    // Marks the given controls, shows the format page if asked and returns false, so that a check
    // can end with "return fail(...)".
    const auto fail = [this](std::initializer_list<QWidget*> controls, bool toFormatPage) {
        for (QWidget* control : controls)
            MarkImportControl(control, true);
        if (toFormatPage)
            SetPage(FormatPage);
        return false;
    };
    // With a comma in both roles, "12,5" could be one number or two fields.
    if (p.FieldSeparator == p.DecimalSeparator)
        return fail({FieldSepList, DecimalSepList}, true);
    // Five characters are enough here, so "hh:nn" passes on to the parser's own check below. The
    // page shown stays as it is in this case.
    if (p.DateTimeFormat.size() < 5)
        return fail({FormatList}, false);
    // The stored settings cannot hold a double quote in these texts: refused with a word
    // why, as nothing on the page would tell.
    const auto failQuote = [this, &fail](QWidget* control) {
        fail({control}, true);
        Prompt().ShowError(this, QStringLiteral("The import settings cannot keep a double quote (\") in the date/time "
                                                "format or in the phrases: please remove it."));
        return false;
    };
    // This also hands the format to the reader's date parser, so it must come before FirstRecord
    // is asked for below.
    if (!Reader.DateParser.SetFormat(p.DateTimeFormat))
        return fail({FormatList}, true);
    if (HoldsImportQuote(p.DateTimeFormat))
        return failQuote(FormatList);
    // The same phrase in both fields would demand and refuse the same lines; "Total" and "TOTAL"
    // count as the same. Two empty phrases are fine, as neither then filters by text.
    if (!p.IncludeFilter.isEmpty() && p.IncludeFilter.compare(p.ExcludeFilter, Qt::CaseInsensitive) == 0)
        return fail({IncludeEdit, ExcludeEdit}, true);
    // If both phrases hold a quote, only the include phrase is marked; the other one is reported
    // at the next attempt.
    if (HoldsImportQuote(p.IncludeFilter) || HoldsImportQuote(p.ExcludeFilter))
        return failQuote(HoldsImportQuote(p.IncludeFilter) ? static_cast<QWidget*>(IncludeEdit) : ExcludeEdit);
    // The columns are rebuilt only once all checks have passed. The first record is fetched last
    // because finding it depends on the separators, rows and phrases set above.
    CollectTagColumns();
    FirstRecordText = Reader.FirstRecord();
    return true;
}

// Throws the old columns away and builds new ones in grid order, so the grid decides their
// sequence. Pointers obtained earlier from AddTag or GetTag are dead afterwards, and HasDependants
// is false again in every column.
void TImportDlg::CollectTagColumns() {
    FileProperties& p = *ImportProperties;
    p.ClearTags();
    const auto text = [this](int row, int column) {
        const QTableWidgetItem* item = TagGrid->item(row, column);
        return item ? item->text() : QString();
    };
    for (int row = 0; row < TagGrid->rowCount(); ++row) {
        const QString tagText = text(row, TagColumn);
        QString name = text(row, NameColumn).trimmed();
        // Rows count from 0 but names from 1: an unnamed third row becomes "Tag 03", and without a
        // code of its own it gets "TAG 03".
        if (name.isEmpty())
            name = QString::asprintf("Tag %02d", row + 1);
        QString code = text(row, CodeColumn).trimmed();
        if (code.isEmpty())
            code = name.toUpper();
        const QTableWidgetItem* reciproke = TagGrid->item(row, ReciprokeColumn);
        // The ids are found again from the texts shown. Factor and offset are read in the C locale
        // because SetTagRow writes them with a point, so the system's decimal comma plays no part.
        p.AddTag(NumberedEntryId(tagEntries_, tagText), tagText, text(row, PositionColumn).toInt(),
                 text(row, LengthColumn).toInt(), name, code, text(row, UnitColumn).trimmed(),
                 FiniteNumberOr(text(row, FactorColumn), QLocale::c(), 0), FiniteNumberOr(text(row, OffsetColumn), QLocale::c(), 0),
                 reciproke && reciproke->checkState() == Qt::Checked ? 1 : 0,
                 NumberedEntryId(conversionEntries_, text(row, ConversionColumn)));
    }
}

// Saves to a file only; the settings stored with the location are not touched. The checks come
// first, so the user is not asked for a file name while an entry is still refused.
void TImportDlg::SaveBtnClick() {
    if (!CollectProperties())
        return;
    QString path = Prompt().SaveFileName(this, QStringLiteral("Save import properties to ..."),
                                         QStringLiteral("Import Wizard Properties (*.iwp)"), propertiesFolder_);
    if (path.isEmpty())
        return;
    // Only a name without any extension is completed: "plant" becomes "plant.iwp", while
    // "plant.txt" stays.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".iwp");
    // Saving and loading share this folder, so each file dialog opens where the last file was
    // chosen.
    propertiesFolder_ = QFileInfo(path).absolutePath();
    QString error;
    if (!qorv::platform::WriteFileAtomically(path, (ImportProperties->ToText() + QStringLiteral("\r\n")).toUtf8(), -1,
                                             &error))
        Prompt().ShowError(this, QStringLiteral("Cannot save the import properties to \"%1\": %2").arg(path, error));
}

void TImportDlg::LoadBtnClick() {
    const QString path = Prompt().OpenFileName(this, QStringLiteral("Load import properties from ..."),
                                               QStringLiteral("Import Wizard Properties (*.iwp)"), propertiesFolder_);
    if (!path.isEmpty()) {
        propertiesFolder_ = QFileInfo(path).absolutePath();
        QFile file(path);
        // The size is checked before reading, so that a huge file picked by mistake is not pulled
        // into memory.
        if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxPropertiesFileBytes) {
            const QString text = DecodeImportText(file.read(kMaxPropertiesFileBytes));
            // Trimming removes the line end that saving adds. Replacing the object destroys the
            // old one, to which the reader may still point, so SetSource must follow at once. The
            // script text in the editor is left alone, as such a file holds only the switch for
            // it.
            ImportProperties = std::make_unique<FileProperties>(text.trimmed());
            Reader.SetSource(ImportProperties.get(), &InterimLines);
        }
    }
    // This runs after a cancelled choice too: the controls then show ImportProperties as it
    // stands, and the wizard is back on its first page.
    ShowProperties();
}
