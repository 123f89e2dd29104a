// The report editor's previews: "Refresh" writes the report XML of the definition as
// shown and rebuilds the previews; choosing a page rebuilds the report from the XML
// written last with the stylesheet as it now stands.
#include "datastore/common/program_names.h"
#include "desktop/chartsreports/reports/report_preview.h"
#include "desktop/chartsreports/reports/report_prop_dlg.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/mainwindow/startup/desktop_files.h"
#include "desktop/pages/view/page_view.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTabWidget>

TReportRenderContext TReportPropDlg::PreviewContext() const {
    return ReportPreviewContext(connection_, draft_.LocationId, periodStart_, periodEnd_, groupBy_, viewMode_,
                                draft_.LocationName, locationPath_, WorkFolder() + BaseName);
}

void TReportPropDlg::RefreshBtnClick() {
    // A failed build has said why; the previews would only add that its file is missing.
    if (!BuildReportXml()) {
        return;
    }
    BuildReportPreview();
    ShowXmlPreview();
}

void TReportPropDlg::ReportControlChange() {
    BuildReportPreview();
    ShowXmlPreview();
}

bool TReportPropDlg::BuildReportXml() {
    if (!showing_) {
        ReadDraft();
    }
    QString error;
    if (!preview_->BuildReportXml(PreviewContext(), draft_, error)) {
        Prompt().ShowMessage(this, error);
        return false;
    }
    return true;
}

void TReportPropDlg::BuildReportPreview() {
    // Without report XML (its build failed and said so) there is nothing to transform.
    if (ReportControl->currentWidget() != htmlPage_ || !QFile::exists(preview_->XmlFile())) {
        return;
    }
    ReadDraft();
    TReportPreview::TResult result;
    QString error;
    const bool built = preview_->BuildReportPreview(PreviewContext(), draft_, result, error);
    if (ContentTypeBox->currentText().isEmpty() && !result.ContentType.isEmpty()) {
        ContentTypeBox->setCurrentText(result.ContentType);
        draft_.ContentType = result.ContentType;
    }
    if (!built) {
        // The report shown before is not this definition's: the page says why instead.
        lastPreviewFile_.clear();
        HtmlBrowser->ShowNotice(QStringLiteral("The report cannot be previewed: ") + error);
        Prompt().ShowMessage(this, error);
        return;
    }
    if (!result.PackError.isEmpty()) {
        Prompt().ShowMessage(this, QStringLiteral("Failed to pack report! (") + result.PackError + QStringLiteral(")"));
    }
    lastPreviewFile_ = result.File;
    if (draft_.Packaged && !draft_.PackageMember.isEmpty()) {
        // A package (an Office document, a zip) is no page: say where it went rather than
        // leave the last page standing as if it were this report.
        HtmlBrowser->ShowNotice(result.PackError.isEmpty()
                                    ? QStringLiteral("The report package was written to ") +
                                          QDir::toNativeSeparators(result.File)
                                    : QStringLiteral("The report package could not be written: ") + result.PackError);
        return;
    }
    HtmlBrowser->ShowFile(result.File);
}

void TReportPropDlg::ShowXmlPreview() {
    if (ReportControl->currentWidget() == xmlPage_) {
        XmlBrowser->ShowFile(preview_->XmlFile());
    }
}
