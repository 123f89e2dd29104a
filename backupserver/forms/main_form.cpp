/*
 * Shows the server's status lines in a window with a single list. The constructor links the list
 * to the status display through FollowStatusDisplay and keeps no reference to the server.
 */
#include "backupserver/forms/main_form.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QListWidget>
#include <QVBoxLayout>

#include "backupserver/core/backup_server.h"
#include "unattended/status_list_view.h"

TMainForm::TMainForm(TBackupServer& server, QWidget* parent)
    : QWidget(parent), statusDisplay_(new QListWidget(this)) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Backup Service"));
    resize(680, 442);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(8);
    setFont(font);
    statusDisplay_->setObjectName(QStringLiteral("StatusDisplay"));
    statusDisplay_->setSelectionMode(QAbstractItemView::NoSelection);
    statusDisplay_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(statusDisplay_);
    FollowStatusDisplay(server.StatusDisplay(), statusDisplay_);
}

// Leaves the event loop with code 0; marking the clean exit is left to the server's FormDestroy.
void TMainForm::closeEvent(QCloseEvent* event) {
    event->accept();
    QCoreApplication::exit(0);
}
