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
#include <QTabWidget>

TReportRenderContext TReportPropDlg::PreviewContext() const {
    return ReportPreviewContext(connection_, draft_.LocationId, periodStart_, periodEnd_, groupBy_, viewMode_,
                                draft_.LocationName, locationPath_, WorkFolder() + BaseName);
}

void TReportPropDlg::RefreshBtnClick() {
    BuildReportXml();
    BuildReportPreview();
    ShowXmlPreview();
}

void TReportPropDlg::ReportControlChange() {
    BuildReportPreview();
    ShowXmlPreview();
}

void TReportPropDlg::BuildReportXml() {
    if (!showing_) {
        ReadDraft();
    }
    QString error;
    if (!preview_->BuildReportXml(PreviewContext(), draft_, error)) {
        Prompt().ShowMessage(this, error);
    }
}

void TReportPropDlg::BuildReportPreview() {
    if (ReportControl->currentWidget() != htmlPage_) {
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
        Prompt().ShowMessage(this, error);
        return;
    }
    if (!result.PackError.isEmpty()) {
        Prompt().ShowMessage(this, QStringLiteral("Failed to pack report! (") + result.PackError + QStringLiteral(")"));
    }
    HtmlBrowser->ShowFile(result.File);
}

void TReportPropDlg::ShowXmlPreview() {
    if (ReportControl->currentWidget() == xmlPage_) {
        XmlBrowser->ShowFile(preview_->XmlFile());
    }
}
