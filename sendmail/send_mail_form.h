#pragma once

#include <QDialog>
#include <functional>

#include "sendmail/mail_job.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The window SendMail shows when it was given no recipient: the mail pre-filled with
// its arguments, the recipients to enter. Send closes it once the mail was accepted;
// a failure stays in the window, to correct and send again.
class TSendMailForm : public QDialog {
    Q_OBJECT
public:
    using TSender = std::function<bool(const TMailJob& job, QString& error)>;

    TSendMailForm(const TMailJob& job, TSender sender, QWidget* owner = nullptr);

    TMailJob Job() const;
    void SendBtnClick();

    QLineEdit* ToEdit;
    QLineEdit* SubjectEdit;
    QPlainTextEdit* TextEdit;
    QLabel* AttachmentLab;
    QLabel* StatusLab;
    QPushButton *SendBtn, *CancelBtn;

private:
    TSender sender_;
    QString attachment_;
};
