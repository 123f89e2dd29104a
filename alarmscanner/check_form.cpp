/*
 * Shows the scanner's status display in a window and ends the event loop on closing.
 */
#include "alarmscanner/check_form.h"

#include <QCloseEvent>
#include <QCoreApplication>

#include "alarmscanner/alarm_scanner.h"
#include "unattended/status_list_view.h"

TCheckForm::TCheckForm(TAlarmScanner& scanner, QWidget* parent)
    : QWidget(parent),
      statusDisplay_(SetUpStatusWindow(*this, QStringLiteral("Alarm Scanner"), scanner.StatusDisplay())) {
}

void TCheckForm::closeEvent(QCloseEvent* event) {
    event->accept();
    // main turns off quitting on the last closed window, so closing alone would not end the
    // program.
    QCoreApplication::exit(0);
}
