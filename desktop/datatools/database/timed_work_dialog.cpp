/*
 * Shows a title and runs one blocking operation supplied by a subclass. The first show event
 * starts a short timer, the timer calls RunWork on the GUI thread, and its result becomes the
 * dialog's result. Until then closing and Escape are refused, so the caller gets no answer before
 * the work has ended.
 */
#include "desktop/datatools/database/timed_work_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

TTimedWorkDialog::TTimedWorkDialog(QWidget* owner, const QString& title)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle(QApplication::applicationDisplayName());
    setModal(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    TitleLabel = new QLabel(title, this);
    TitleLabel->setObjectName(QStringLiteral("TitleLabel"));
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPixelSize(19);
    TitleLabel->setFont(font);
    TitleLabel->setStyleSheet(QStringLiteral("color: navy;"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 18, 24, 18);
    layout->addWidget(TitleLabel);
    setFixedSize(sizeHint());
    // One shot of 10 ms: control returns to the event loop first, and the work runs once.
    CheckTimer.setSingleShot(true);
    CheckTimer.setInterval(10);
    connect(&CheckTimer, &QTimer::timeout, this, &TTimedWorkDialog::CheckTimerTimer);
}

void TTimedWorkDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Started once shown, so the title is on screen before the work blocks the loop.
    if (!started_) {
        started_ = true;
        CheckTimer.start();
    }
}

void TTimedWorkDialog::closeEvent(QCloseEvent* event) {
    // A close request is dropped until CheckTimerTimer has set finished_.
    if (!finished_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TTimedWorkDialog::keyPressEvent(QKeyEvent* event) {
    // Escape would reject the dialog in the middle of its work.
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TTimedWorkDialog::CheckTimerTimer() {
    CheckTimer.stop();
    // Blocks here until the operation returns, so RunWork must return for the dialog to end.
    const bool ok = RunWork();
    // Set before done, so that closeEvent no longer refuses.
    finished_ = true;
    done(ok ? QDialog::Accepted : QDialog::Rejected);
}
