/*
 * Shows the scheduler's status list in a window and lets the window close, ending the program,
 * only once FormClose() returns true.
 */
#include "reportscheduler/check_form.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>

#include "reportscheduler/report_scheduler.h"
#include "unattended/status_list_view.h"

TCheckForm::TCheckForm(TReportScheduler& scheduler, QWidget* parent)
    : QWidget(parent),
      scheduler_(scheduler),
      statusDisplay_(SetUpStatusWindow(*this, QStringLiteral("Report Scheduler"), scheduler.StatusDisplay())) {
}

void TCheckForm::closeEvent(QCloseEvent* event) {
    if (!scheduler_.FormClose()) {
        // A delivery is still running: look again in 500 ms.
        event->ignore();
        // Each retry comes back through closeEvent(); a destroyed window cancels its pending one.
        QTimer::singleShot(500, this, &QWidget::close);
        return;
    }
    event->accept();
    QCoreApplication::exit(scheduler_.ExitCode());
}
