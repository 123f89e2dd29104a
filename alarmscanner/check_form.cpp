#include "alarmscanner/check_form.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QListWidget>
#include <QVBoxLayout>

#include "alarmscanner/alarm_scanner.h"
#include "unattended/status_list_view.h"

TCheckForm::TCheckForm(TAlarmScanner& scanner, QWidget* parent)
    : QWidget(parent), statusDisplay_(new QListWidget(this)) {
    setObjectName(QStringLiteral("CheckForm"));
    setWindowTitle(QStringLiteral("Alarm Scanner"));
    resize(680, 442);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(8);
    setFont(font);
    statusDisplay_->setObjectName(QStringLiteral("StatusDisplay"));
    statusDisplay_->setSelectionMode(QAbstractItemView::NoSelection);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(statusDisplay_);
    FollowStatusDisplay(scanner.StatusDisplay(), statusDisplay_);
}

void TCheckForm::closeEvent(QCloseEvent* event) {
    event->accept();
    QCoreApplication::exit(0);
}
