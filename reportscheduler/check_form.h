#pragma once

#include <QWidget>

class QListWidget;
class TReportScheduler;

// The report scheduler's window: its status list, newest line on top. Closing it waits
// for every delivery thread (checked again every 500 ms) and then ends the program.
class TCheckForm : public QWidget {
    Q_OBJECT
public:
    explicit TCheckForm(TReportScheduler& scheduler, QWidget* parent = nullptr);

    QListWidget* StatusList() const { return statusDisplay_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    TReportScheduler& scheduler_;
    QListWidget* statusDisplay_;
};

// The title of the application; the window's caption is "Report Scheduler".
inline constexpr const char* kReportSchedulerTitle = "Report Scheduler (QORV-Lumetrax)";
