/*
 * Edits one asset through two pieces of state: properties_, which reads and writes the database
 * and knows the data file, and displayRight_, the mask behind the check list. The constructor
 * builds and connects the controls, then FormCreate loads the asset and draws the first preview.
 * Import and unshare change properties_ in memory; the database is written when OK passes the
 * checks, so Cancel drops them. Loading, importing and refreshing share one preview path: a page
 * built from the controls and the data file goes into a work file, which the browser shows.
 */
#include "desktop/tagconfig/assets/asset_prop_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "datastore/common/program_names.h"
#include "desktop/content/assets/assets_page.h"
#include "desktop/content/common/work_file.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/mainwindow/startup/desktop_files.h"
#include "desktop/pages/view/page_view.h"
#include "desktop/tagconfig/assets/asset_display_rights.h"
#include "desktop/tagconfig/common/dialog_widgets.h"
#include "desktop/tagconfig/common/display_rights.h"
#include "desktop/tagconfig/common/start_folders.h"
#include "platform/atomic_file.h"

namespace {

const QString kAssetImportFolderKey = QStringLiteral("assetimportpath");
const QString kAssetExportFolderKey = QStringLiteral("assetexportpath");

// The range is set before the value because a new spin box ends at 99 and would cut 640 down to
// 99. Values outside the range are clamped, so 2000 with a maximum of 1920 becomes 1920.
QSpinBox* NewAssetSizeSpin(QWidget* parent, const char* name, int maximum, int value) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(4, maximum);
    spin->setValue(value);
    return spin;
}

// The preview page is the program's, but what it shows is the asset's own content,
// which may be an HTML page: no script runs in it and nothing is fetched from outside.
// The page reaches the data file in the work folder, so local files stay readable.
void ConfigurePreviewBrowser(TPageView& view) {
    QWebEngineSettings* settings = view.Browser()->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    // The built-in PDF viewer counts as a plugin, so a PDF asset needs this attribute as well as
    // the next one.
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);
}

}  // namespace

// The name and description pointers are kept until OK writes through them, so each must be null or
// stay valid as long as the dialog is in use.
TAssetPropDlg::TAssetPropDlg(QWidget* owner, TVardelDatabase* connection, int assetId, int /*locationId*/,
                             QString* name, QString* description, bool limitedRights)
    : QDialog(owner),
      properties_(connection, assetId, limitedRights),
      previewFiles_(WorkFolder() + BaseName),
      name_(name),
      description_(description) {
    setWindowTitle(QStringLiteral("Digital asset properties"));
    nameEdit = NewNamedEdit(this, "nameEdit", 64);
    descEdit = new QPlainTextEdit(this);
    descEdit->setObjectName(QStringLiteral("descEdit"));
    descEdit->setMaximumHeight(64);
    DispBox = new QListWidget(this);
    DispBox->setObjectName(QStringLiteral("DispBox"));
    // The row number identifies a right in ShowDisplayRights and DispBoxClickCheck, so the rows
    // have to stay in the order of Captions().
    for (const QString& caption : TDisplayRightsChecks(true).Captions()) {
        auto* item = new QListWidgetItem(caption, DispBox);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    InstrumentBox = new QCheckBox(QStringLiteral("Display asset on the Map page "), this);
    InstrumentBox->setObjectName(QStringLiteral("InstrumentBox"));
    widthLab = new QLabel(QStringLiteral("Width"), this);
    heightLab = new QLabel(QStringLiteral("Height"), this);
    widthSpin = NewAssetSizeSpin(this, "widthSpin", 1920, 640);
    heightSpin = NewAssetSizeSpin(this, "heightSpin", 1200, 480);
    LinkGroup = new QGroupBox(this);
    LinkGroup->setObjectName(QStringLiteral("LinkGroup"));
    LinkLab = new QLabel(LinkGroup);
    LinkLab->setTextFormat(Qt::PlainText);  // asset and location names from the database
    LinkLab->setObjectName(QStringLiteral("LinkLab"));
    UnlinkBtn = NewNamedButton(LinkGroup, "UnlinkBtn", QStringLiteral("Unshare"));
    ImportBtn = NewNamedButton(this, "ImportBtn", QStringLiteral("Import ..."));
    ExportBtn = NewNamedButton(this, "ExportBtn", QStringLiteral("Export ..."));
    RefreshBtn = NewNamedButton(this, "RefreshBtn", QStringLiteral("Refresh"));
    auto* browserHolder = new QWidget(this);
    browserHolder->setObjectName(QStringLiteral("HtmlBrowser"));
    auto* browserLayout = new QVBoxLayout(browserHolder);
    browserLayout->setContentsMargins(0, 0, 0, 0);
    HtmlBrowser = new TPageView(browserHolder);
    ConfigurePreviewBrowser(*HtmlBrowser);
    OkBtn = NewNamedButton(this, "OkBtn", QStringLiteral("&OK"));
    OkBtn->setDefault(true);
    CancelBtn = NewNamedButton(this, "CancelBtn", QStringLiteral("&Cancel"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Asset name"), nameEdit);
    form->addRow(QStringLiteral("Description"), descEdit);
    auto* rights = new QGroupBox(QStringLiteral("Display to"), this);
    auto* rightsLayout = new QVBoxLayout(rights);
    rightsLayout->addWidget(DispBox);
    auto* mapPage = new QGridLayout;
    mapPage->addWidget(InstrumentBox, 0, 0, 1, 4);
    mapPage->addWidget(widthLab, 1, 0);
    mapPage->addWidget(widthSpin, 1, 1);
    mapPage->addWidget(heightLab, 1, 2);
    mapPage->addWidget(heightSpin, 1, 3);
    mapPage->addWidget(RefreshBtn, 2, 3);
    auto* linkLayout = new QHBoxLayout(LinkGroup);
    linkLayout->addWidget(LinkLab, 1);
    linkLayout->addWidget(UnlinkBtn);
    LinkGroup->hide();
    auto* fileButtons = new QHBoxLayout;
    fileButtons->addWidget(ImportBtn);
    fileButtons->addWidget(ExportBtn);
    fileButtons->addStretch();
    auto* left = new QVBoxLayout;
    left->addLayout(form);
    left->addWidget(rights, 1);
    left->addLayout(mapPage);
    left->addLayout(fileButtons);
    auto* top = new QHBoxLayout;
    top->addLayout(left);
    top->addWidget(browserHolder, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(LinkGroup);
    layout->addLayout(ClosingButtonRow({OkBtn, CancelBtn}));
    resize(860, 520);

    // The clicked signal is not emitted by setChecked, which is why FormCreate calls
    // InstrumentBoxClick itself after setting the box.
    connect(InstrumentBox, &QCheckBox::clicked, this, &TAssetPropDlg::InstrumentBoxClick);
    connect(RefreshBtn, &QPushButton::clicked, this, &TAssetPropDlg::ShowPreview);
    connect(ImportBtn, &QPushButton::clicked, this, &TAssetPropDlg::ImportBtnClick);
    connect(ExportBtn, &QPushButton::clicked, this, &TAssetPropDlg::ExportBtnClick);
    connect(UnlinkBtn, &QPushButton::clicked, this, &TAssetPropDlg::UnlinkBtnClick);
    connect(OkBtn, &QPushButton::clicked, this, &TAssetPropDlg::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(DispBox, &QListWidget::itemChanged, this, &TAssetPropDlg::DispBoxClickCheck);

    FormCreate();
}

TAssetPropDlg::~TAssetPropDlg() {
    previewFiles_.Remove();
}

// An id of 0 or less leaves the controls at their defaults, without a preview. Otherwise they are
// filled even when Load fails, with what it had read by then, and the message comes last.
void TAssetPropDlg::FormCreate() {
    if (properties_.AssetId() <= 0) {
        return;
    }
    QString error;
    // The asterisk is a placeholder for the extension: a content type that maps to .png gives a
    // file name ending in assdata.png.
    const bool loaded = properties_.Load(WorkFolder() + BaseName + QStringLiteral("assdata.*"), &error);
    const TAssetRecord& record = properties_.Loaded();
    nameEdit->setText(record.name);
    descEdit->setPlainText(record.description);
    displayRight_ = record.displayRight;
    ShowDisplayRights();
    InstrumentBox->setChecked((record.displayMode & 1) != 0);
    // The spin boxes clamp what they are given: a stored width of 2500 shows as 1920, and OK then
    // saves 1920.
    widthSpin->setValue(record.width);
    heightSpin->setValue(record.height);
    const TAssetLinkNote& link = properties_.LinkNote();
    LinkGroup->setTitle(link.caption);
    LinkLab->setText(link.label);
    UnlinkBtn->setVisible(link.unshareOffered);
    LinkGroup->setVisible(link.shown);
    // Enables or greys the size controls and draws the first preview, so it has to follow Load and
    // the setting of the box and both sizes.
    InstrumentBoxClick();
    if (!loaded) {
        Prompt().ShowMessage(this, error);
    }
}

void TAssetPropDlg::ShowDisplayRights() {
    const QList<bool> states = TDisplayRightsChecks(true).States(displayRight_);
    // Without the blocker a changed tick would emit itemChanged and so call DispBoxClickCheck,
    // which calls this method again. The list still repaints, because its model is a separate
    // object whose signals are not blocked.
    const QSignalBlocker blocker(DispBox);
    for (int row = 0; row < DispBox->count() && row < states.size(); ++row) {
        DispBox->item(row)->setCheckState(states[row] ? Qt::Checked : Qt::Unchecked);
    }
}

// The old mask, the row and its new tick give a new mask. The whole list is redrawn from it, since
// the mask and not the boxes is what gets saved, and it may change rows the user did not touch.
void TAssetPropDlg::DispBoxClickCheck(QListWidgetItem* item) {
    displayRight_ =
        AssetRightsAfterCheck(displayRight_, DispBox->row(item), item->checkState() == Qt::Checked);
    ShowDisplayRights();
}

void TAssetPropDlg::InstrumentBoxClick() {
    const bool onMap = InstrumentBox->isChecked();
    for (QWidget* control :
         {static_cast<QWidget*>(widthLab), static_cast<QWidget*>(heightLab), static_cast<QWidget*>(widthSpin),
          static_cast<QWidget*>(heightSpin), static_cast<QWidget*>(RefreshBtn)}) {
        control->setEnabled(onMap);
    }
    ShowPreview();
}

// Uses the values on screen, so unsaved sizes and an imported file show before OK. Editing a size
// does not redraw by itself; the Refresh button does.
void TAssetPropDlg::ShowPreview() {
    // Override cursors form a stack, so an early return before the restore below would leave the
    // wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QByteArray page =
        AssetPreviewPage(properties_.ContentType(), properties_.DataFile(), InstrumentBox->isChecked(),
                         widthSpin->value(), heightSpin->value())
            .toUtf8();
    shownPreview_ = previewFiles_.Next();
    // A file that cannot be written is still shown: the browser keeps what it holds.
    WriteWorkFile(shownPreview_, [&page](const QString& fileName) {
        // QSaveFile replaces the named file in commit. A failed open or a short write stops the
        // chain before that, and the earlier content of the file stays.
        QSaveFile file(fileName);
        return file.open(QIODevice::WriteOnly) && file.write(page) == page.size() && file.commit();
    });
    HtmlBrowser->ShowFile(shownPreview_, TPageSource::Program);
    QApplication::restoreOverrideCursor();
}

// Nothing is stored yet: OK reads the chosen file again, so it must stay in place until then. An
// empty name means that the user cancelled.
void TAssetPropDlg::ImportBtnClick() {
    const QString chosen =
        Prompt().OpenFileName(this, QStringLiteral("Open asset file..."), QLatin1String(kAssetFileFilter),
                              StartFolder(kAssetImportFolderKey));
    if (chosen.isEmpty()) {
        return;
    }
    RememberStartFolder(kAssetImportFolderKey, chosen);
    QString error;
    if (!properties_.Import(chosen, &error)) {
        Prompt().ShowMessage(this, error);
        return;
    }
    ShowPreview();
}

void TAssetPropDlg::ExportBtnClick() {
    // For assdata.png the extension is .png and the filter becomes *.png (*.png), as arg fills
    // both places. After an import the suffix is that of the chosen file.
    const QString suffix = QFileInfo(properties_.DataFile()).suffix();
    const QString extension = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
    QString target =
        Prompt().SaveFileName(this, QStringLiteral("Export Asset As ..."),
                              QStringLiteral("*%1 (*%1)").arg(extension), StartFolder(kAssetExportFolderKey));
    if (target.isEmpty()) {
        return;
    }
    // A typed name of photo becomes photo.png, while photo.jpg keeps its ending; the bytes are
    // copied unchanged either way.
    if (QFileInfo(target).suffix().isEmpty()) {
        target += extension;
    }
    RememberStartFolder(kAssetExportFolderKey, target);
    // The file dialog asked before overwriting. The copy is made beside the target and
    // renamed over it, so a reader of the old file never sees half of the new one, and a
    // failed copy leaves the old file as it was.
    const QString partial = target + QStringLiteral(".partial");
    // QFile::copy refuses to write over an existing file, so a leftover of an earlier export would
    // make this one fail.
    QFile::remove(partial);
    const bool copied =
        QFile::copy(properties_.DataFile(), partial) && qorv::platform::MoveFileIntoPlace(partial, target);
    if (!copied) {
        QFile::remove(partial);
        Prompt().ShowError(this, QStringLiteral("The asset was not exported to %1").arg(target));
    }
}

// The link ends in memory here and in the database with OK. Hiding the group also takes the button
// away, so the question is not asked twice.
void TAssetPropDlg::UnlinkBtnClick() {
    if (!Prompt().Confirm(
            this, QStringLiteral("Do you really want to unshare the asset data with its original?"))) {
        return;
    }
    LinkGroup->hide();
    properties_.Unshare();
}

TAssetRecord TAssetPropDlg::EnteredRecord() const {
    TAssetRecord record;
    record.name = nameEdit->text();
    record.description = descEdit->toPlainText();
    record.displayRight = displayRight_;
    // The box sets bit 0 and the other bits come from the loaded row: a mode of 6 becomes 7 with
    // the box ticked, and 7 becomes 6 without it.
    record.displayMode = (properties_.Loaded().displayMode & ~1) | (InstrumentBox->isChecked() ? 1 : 0);
    record.width = widthSpin->value();
    record.height = heightSpin->value();
    return record;
}

void TAssetPropDlg::OkBtnClick() {
    const TAssetRecord record = EnteredRecord();
    const TFailedCheck failure = TAssetProperties::Check(record);
    // Called for a passed check too, because it also clears the red mark of an earlier failure.
    ShowFailedCheck(this, failure);
    if (failure.Failed()) {
        return;
    }
    QString error;
    if (!properties_.Save(record, &error)) {
        Prompt().ShowMessage(this, error);
        return;
    }
    // Reached after a successful save, so a failed one leaves the caller's texts as they were.
    if (name_) {
        *name_ = record.name;
    }
    if (description_) {
        *description_ = record.description;
    }
    accept();
}
