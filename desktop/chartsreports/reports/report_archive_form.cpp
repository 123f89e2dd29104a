// The report editor's archive buttons and its start from a template: "Export ..." writes
// the definition as shown into a ".jrd" archive, "Import ..." loads one (or takes an
// Office Open XML file as the package template), a new report starts from the
// standard template. Nothing here touches the database; archives are read in memory.
#include <QFileInfo>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>

#include "datastore/sql/connection.h"
#include "desktop/chartsreports/archives/archive_files.h"
#include "desktop/chartsreports/archives/parameter_linking.h"
#include "desktop/chartsreports/reports/report_archive.h"
#include "desktop/chartsreports/reports/report_definition_checks.h"
#include "desktop/chartsreports/reports/report_prop_dlg.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/pages/view/page_view.h"
#include "platform/paths.h"

namespace {

const QString kReportArchiveOpenFilter = QStringLiteral(
    "Report Definition (*.jrd);;Office Open XML Template (*.xlsx *.docx);;Zip Files (*.zip)");
const QString kReportArchiveSaveFilter = QStringLiteral("Report Definition (*.jrd)");
const QString kReportArchiveOpenTitle = QStringLiteral("Select a report template from ...");

}  // namespace

bool TReportPropDlg::ImportDefinition(const QString& fileName) {
    QString error;
    QByteArray bytes;
    TReportImportResult result = TReportImportResult::Refused;
    if (ReadArchiveFile(fileName, bytes, error)) {
        result = ImportReportDefinition(bytes, QFileInfo(fileName).fileName(), ParameterGridValues(prmGrid),
                                        connection_ ? connection_->Dialect : 0, Now(), draft_, error);
    }
    if (result == TReportImportResult::Refused) {
        const QString message = QStringLiteral("Failed to import report definition!\nException: ") + error;
        // The preview shows no report it cannot vouch for after a refused import.
        lastPreviewFile_.clear();
        HtmlBrowser->ShowNotice(message);
        Prompt().ShowMessage(this, message);
        return false;
    }
    ShowDraft();
    InstrumentBoxClick();
    PackageBoxClick();
    return true;
}

void TReportPropDlg::LinkParametersToTags(bool numbered) {
    TParameterLinker linker;
    linker.owner = this;
    linker.connection = connection_;
    linker.locationTree = locationTree_;
    linker.parameters = &draft_.Parameters;
    linker.locationId = draft_.LocationId;
    linker.LinkParametersToTags(numbered);
}

void TReportPropDlg::StartFromTemplate() {
    const QString standard = qorv::platform::ProgramFolder() + QStringLiteral("/templates/Standard Report.jrd");
    QString chosen = Prompt().OpenFileName(this, kReportArchiveOpenTitle, kReportArchiveOpenFilter, standard);
    if (chosen.isEmpty()) {
        chosen = standard;
    }
    if (ImportDefinition(chosen)) {
        LinkParametersToTags(true);
    }
    // A new report reports on days from yesterday, whatever the template was made for.
    draft_.StartDate = Today() - 1;
    draft_.ScheduleDate = Today();
    draft_.PeriodUnitIndex = kReportDayUnitIndex;
}

void TReportPropDlg::ImportBtnClick() {
    const QString fileName = Prompt().OpenFileName(this, kReportArchiveOpenTitle, kReportArchiveOpenFilter, importFolder_);
    if (fileName.isEmpty()) {
        return;
    }
    importFolder_ = QFileInfo(fileName).absolutePath();
    ReadDraft();
    if (!ImportDefinition(fileName)) {
        return;
    }
    LinkParametersToTags(false);
    FillParameterGrid();
    {
        const QSignalBlocker quiet(ReportControl);
        ReportControl->setCurrentWidget(htmlPage_);
    }
    BuildReportPreview();
}

void TReportPropDlg::ExportBtnClick() {
    const QString fileName = AskArchiveSaveName(this, QStringLiteral("Save report template as ..."),
                                                kReportArchiveSaveFilter, QStringLiteral(".jrd"), exportFolder_);
    if (fileName.isEmpty()) {
        return;
    }
    ReadDraft();
    const TScheduleCheck times = ValidateSchedule(draft_, ExampleEdit->text());
    QString error;
    if (!WriteZipMembers(fileName, ReportArchiveMembers(draft_, {times.Start, times.Schedule}), &error)) {
        Prompt().ShowMessage(this, QStringLiteral("Failed to export report definition!\nException: ") + error);
    }
}
