#pragma once

#include <QObject>

#include "desktop/content/common/page_error_notice.h"

class QLabel;
class TContentGrid;
class TVardelMainForm;

// The Reports page: the reports of the selected location and the focused one rendered
// for the window's location and period (RenderReport) into the next of the three
// report files (B, C, A, B, ...) and shown in ReportBrowser, with the report commands
// (new, clone, delete into the bin and for good, properties, reordering). Only
// administrators clone and edit reports.
class TReportsPage : public QObject {
    Q_OBJECT
public:
    explicit TReportsPage(TVardelMainForm& form);

    static void Attach(TVardelMainForm& form);

    void LoadReports();
    void ShowReport();
    void EditReport(int reportId, int locationId);
    void DeleteReport(int target, int reportId);
    void ReportNewMenuClick();
    void ReportCloneMenuClick();
    void ReportDelMenuClick();
    void ReportPropMenuClick();

    // The file the browser shows; empty while none.
    QString ShownFile() const { return shownFile_; }
    TContentGrid& Grid() const { return *grid_; }

private:
    TVardelMainForm& form_;
    TContentGrid* grid_;
    QString shownFile_;
    TPageErrorNotice errorNotice_;
    QLabel* errorLabel_ = nullptr;  // the failure, in the pane in place of the report
};
