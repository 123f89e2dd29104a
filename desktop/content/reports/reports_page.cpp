/*
 * Drives the page that lists a location's reports and shows the focused one. Attach creates the
 * page as a child of the window and connects it through the window's hooks and menu commands;
 * after that a change of focus or the window's hook leads to ShowReport, which renders into one of
 * the window's report files and shows either the result or an error text. Edits reload the list
 * and render again, and deletions run the window's LocationSelected hook. The form's canEdit flag
 * guards cloning, deleting and the properties command.
 */
#include "desktop/content/reports/reports_page.h"

#include <QAction>
#include <QLabel>
#include <QLayout>
#include <QTreeWidget>

#include "datastore/common/program_names.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/record_clone.h"
#include "desktop/content/common/content_grid.h"
#include "desktop/content/common/work_file_view.h"
#include "desktop/content/reports/report_render.h"
#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/mainwindow/startup/desktop_files.h"
#include "desktop/mainwindow/tree/location_repository.h"

TReportsPage::TReportsPage(TVardelMainForm& form)
    : QObject(&form),
      form_(form),
      grid_(new TContentGrid(form, form.reportsGrid,
                             {QStringLiteral("Report ID"), QStringLiteral("reports"), QStringLiteral("REPORTID"),
                              QStringLiteral("ReportDelMenu"),
                              {QStringLiteral("reportqueries"), QStringLiteral("reportparams")}},
                             this)) {
    grid_->onFocusChanged = [this] { ShowReport(); };
    errorLabel_ = new QLabel(form.ReportPanel);
    errorLabel_->setObjectName(QStringLiteral("ReportErrorLabel"));
    errorLabel_->setWordWrap(true);
    errorLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Plain text keeps markup in a report name or an error message from being interpreted.
    errorLabel_->setTextFormat(Qt::PlainText);
    errorLabel_->setMargin(8);
    errorLabel_->hide();
    form.ReportPanel->layout()->addWidget(errorLabel_);
    // A double click takes the same route as the menu command, so its checks for canEdit and the
    // bin apply here too.
    connect(form.reportsGrid, &QTreeWidget::itemDoubleClicked, this, [this] { ReportPropMenuClick(); });
}

void TReportsPage::Attach(TVardelMainForm& form) {
    auto* page = new TReportsPage(form);
    // The hooks hold the page as a bare pointer; it is a child of the form, which deletes it in
    // its own destruction.
    form.hooks.LoadReports = [page] { page->LoadReports(); };
    form.hooks.ShowReport = [page] { page->ShowReport(); };
    SetPageCommands<TReportsPage>(form, page,
                                  {{"ReportNewMenu", &TReportsPage::ReportNewMenuClick},
                                   {"ReportCloneMenu", &TReportsPage::ReportCloneMenuClick},
                                   {"ReportDelMenu", &TReportsPage::ReportDelMenuClick},
                                   {"ReportPropMenu", &TReportsPage::ReportPropMenuClick}});
}

void TReportsPage::LoadReports() {
    grid_->Load(
        [](TADOQuery& query, int location) {
            query.SetSQL(
                QStringLiteral("SELECT * FROM reports WHERE locID=%1\nORDER BY ordernr, reportName").arg(location));
        },
        QStringLiteral("REPORTNAME"), QStringLiteral("REPORTDESCRIPTION"),
        [this](TADOQuery& row) { return grid_->DefinitionListed(row); });
    form_.UpdateCommandStates();
}

void TReportsPage::ShowReport() {
    // The old report is hidden first, so a failure or an empty list does not leave it on screen.
    form_.ReportPanel->hide();
    errorLabel_->hide();
    HideWorkFile(form_.ReportBrowser);
    shownFile_.clear();
    // When nothing is focused this may focus the first row, and onFocusChanged then runs
    // ShowReport from inside this call.
    const int reportId = grid_->FocusedOrFirst();
    if (reportId > 0) {
        // Index 0 goes to 1, 1 to 2 and 2 back to 0, so the new report is not written over the
        // file used last, which the browser may still hold open.
        form_.reportFileIndex = (form_.reportFileIndex + 1) % 3;
        // A reference, so the extension that RenderReport puts on the name is kept in the form's
        // array.
        QString& output = form_.reportFiles[form_.reportFileIndex];
        const TReportRenderContext context = ReportRenderContextOf(form_);
        bool usesParseXml = false;
        bool edgeModeAllowed = true;
        QString error;
        form_.ReportPanel->show();
        if (RenderReport(context, reportId, form_.reportDataFile, output, usesParseXml, edgeModeAllowed, error)) {
            errorNotice_.Clear(form_);
            shownFile_ = output;
            ShowWorkFile(form_.ReportBrowser, output);
        } else {
            const QString text = QStringLiteral("The report %1 cannot be shown: %2").arg(grid_->FocusedName(), error);
            // The pane says it too, rather than staying blank.
            errorLabel_->setText(text);
            errorLabel_->show();
            errorNotice_.Show(form_, reportId, text);
        }
    } else if (grid_->FocusedId() <= 0) {
        // No report at all (focusing the first one has shown it already).
        errorNotice_.Clear(form_);
    }
    form_.UpdateCommandStates();
}

void TReportsPage::EditReport(int reportId, int locationId) {
    // The report hosts may be edited from the dialog when the window offers them.
    QAction* hosts = form_.Action(QStringLiteral("HostsMenu"));
    if (grid_->RunPropertiesDialog(QStringLiteral("TReportPropDlg"), QStringLiteral("Report properties"), reportId,
                                   locationId, hosts && hosts->isVisible())) {
        // The reload comes before the focus, as it refills the rows; ShowReport then renders with
        // the edited properties.
        LoadReports();
        grid_->FocusQuietly(reportId);
        ShowReport();
    }
}

// The target is a location id: the bin or 0 from the menu, the tree's location for a dropped row.
void TReportsPage::DeleteReport(int target, int reportId) {
    TDeleteOutcome outcome;
    if (grid_->DeleteRow(target, reportId, QStringLiteral("Do you really want to delete report: "), outcome) &&
        form_.hooks.LocationSelected) {
        form_.hooks.LocationSelected();
    }
}

void TReportsPage::ReportNewMenuClick() {
    form_.SetActivePage(TContentPage::Reports);
    EditReport(0, form_.SelectedLocationId());
}

void TReportsPage::ReportCloneMenuClick() {
    if (!form_.canEdit || grid_->SelectedInBin()) {
        return;
    }
    // The callback gets the ids of the old and the new report and copies the parameter rows
    // across, so that the clone has its own.
    grid_->CloneFocused(QStringLiteral("REPORTFILE;PACKAGETEMPLATE;"), [this](int source, int copy) {
        CloneRecord(form_.database.get(), QStringLiteral("reportparams"), QStringLiteral("ReportID"), source, copy,
                    QString(), 0, QString());
    });
}

void TReportsPage::ReportDelMenuClick() {
    if (!form_.canEdit || !form_.NavTree->currentItem()) {
        return;
    }
    // Inside the bin the target is 0, elsewhere it is the bin, so a report is deleted for good on
    // the second deletion.
    DeleteReport(form_.SelectedLocationId() == kDeletedItems ? 0 : kDeletedItems, 0);
}

void TReportsPage::ReportPropMenuClick() {
    if (!form_.canEdit || grid_->SelectedInBin()) {
        return;
    }
    const int reportId = grid_->FocusedId();
    if (reportId > 0) {
        EditReport(reportId, form_.SelectedLocationId());
    }
}
