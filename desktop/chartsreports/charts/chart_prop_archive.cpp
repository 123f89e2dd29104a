// The chart definition editor's archive buttons: "Export ..." writes the definition on
// show into a ".jcd" archive, "Import ..." replaces it by an archive's content. Neither
// touches the database; the archive is read in memory, never unpacked to disk.
#include <QFileInfo>
#include <QTreeWidget>

#include "datastore/sql/connection.h"
#include "desktop/chartsreports/archives/archive_files.h"
#include "desktop/chartsreports/archives/chart_archive.h"
#include "desktop/chartsreports/archives/parameter_linking.h"
#include "desktop/chartsreports/charts/chart_prop_dlg.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "reportengine/package/zip_members.h"

namespace {

const QString kChartArchiveFilter = QStringLiteral("Chart Definition (*.jcd)");

}  // namespace

void TChartPropDlg::ExportBtnClick() {
    const QString fileName =
        AskArchiveSaveName(this, QStringLiteral("Export Chart As ..."), kChartArchiveFilter, QStringLiteral(".jcd"),
                           exportFolder);
    if (fileName.isEmpty()) {
        return;
    }
    ReadControls();
    QString error;
    if (!WriteZipMembers(fileName, ChartArchiveMembers(draft_), &error)) {
        Prompt().ShowMessage(this, QStringLiteral("Failed to export chart definition!\nException: ") + error);
    }
}

void TChartPropDlg::ImportBtnClick() {
    const QString fileName =
        Prompt().OpenFileName(this, QStringLiteral("Import Chart From ..."), kChartArchiveFilter, importFolder);
    if (fileName.isEmpty()) {
        return;
    }
    importFolder = QFileInfo(fileName).absolutePath();
    ReadControls();
    // An archive that cannot be read, or holds no chart settings, is refused with its
    // reason; nothing loads and no linking follows.
    QMap<QString, QByteArray> members;
    QByteArray bytes;
    QString error;
    TChartArchiveImport result;
    if (ReadArchiveFile(fileName, bytes, error) && ReadZipMembers(bytes, ChartArchiveMemberNames(), &members, &error)) {
        result = ImportChartArchive(members, QFileInfo(fileName).fileName(), ParameterGridValues(prmGrid),
                                    connection_ ? connection_->Dialect : 0, draft_);
        error = result.Error;
    } else if (error.isEmpty()) {
        error = QStringLiteral("The file is no chart archive");
    }
    if (!error.isEmpty()) {
        Prompt().ShowMessage(this, QStringLiteral("Failed to import chart definition!\nException: ") + error);
        return;
    }
    if (result.Loaded && !result.TemplateReplaced && !result.TemplateMessage.isEmpty()) {
        Prompt().ShowMessage(this, QStringLiteral("The chart design of the archive was not loaded: ") + result.TemplateMessage);
    }
    ShowDraft();
    UpdateQueryButtons();
    TParameterLinker linker;
    linker.owner = this;
    linker.connection = connection_;
    linker.locationTree = locationTree_;
    linker.parameters = &draft_.Parameters;
    linker.locationId = draft_.LocationId;
    linker.chartEditor = true;
    linker.notAdministrator = draft_.NotAdministrator;
    linker.LinkParametersToTags(false);
    FillParameterGrid();
    InstrumentBoxClick();
    FixedPeriodCBClick();
    // Another page shows the new queries' results when it turns to the preview.
    if (ChartControl->currentWidget() == PreviewSheet) {
        RefreshPreview();
    }
}
