#pragma once

#include <QObject>

#include "desktop/content/reports/report_render.h"

class TContentGrid;
class TVardelMainForm;

// What the window's reports are rendered for: its location, period, user and rights,
// with the chart pictures in its work folder.
TReportRenderContext ReportRenderContextOf(const TVardelMainForm& form);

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
};
