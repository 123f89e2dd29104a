/*
 * Shows a mail for editing and sends it through the function given to the constructor, so the
 * window itself knows nothing of servers or settings. A click on Send gathers the fields into a
 * job, checks that there are recipients and calls that function. Success closes the dialog as
 * accepted; a failure is shown in the status label and leaves the fields as they were.
 */
#include "sendmail/send_mail_form.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "netclient/smtp_mail.h"

// The attachment is fixed for the window's life: the label shows just the file name, the tool tip
// the full path, and attachment_ keeps the path for the job.
TSendMailForm::TSendMailForm(const TMailJob& job, TSender sender, QWidget* owner)
    : QDialog(owner), sender_(std::move(sender)), attachment_(job.attachment) {
    setObjectName(QStringLiteral("SendMailForm"));
    setWindowTitle(QStringLiteral("Send E-mail"));
    auto* layout = new QVBoxLayout(this);
    auto* fields = new QFormLayout;
    ToEdit = new QLineEdit(job.recipients, this);
    ToEdit->setObjectName(QStringLiteral("ToEdit"));
    ToEdit->setPlaceholderText(QStringLiteral("name@example.org, ..."));
    SubjectEdit = new QLineEdit(job.subject, this);
    SubjectEdit->setObjectName(QStringLiteral("SubjectEdit"));
    AttachmentLab = new QLabel(
        job.attachment.isEmpty() ? QStringLiteral("(none)") : QFileInfo(job.attachment).fileName(), this);
    AttachmentLab->setObjectName(QStringLiteral("AttachmentLab"));
    AttachmentLab->setToolTip(job.attachment);
    fields->addRow(QStringLiteral("&To:"), ToEdit);
    fields->addRow(QStringLiteral("&Subject:"), SubjectEdit);
    fields->addRow(QStringLiteral("Attachment:"), AttachmentLab);
    layout->addLayout(fields);
    TextEdit = new QPlainTextEdit(job.text, this);
    TextEdit->setObjectName(QStringLiteral("TextEdit"));
    layout->addWidget(TextEdit, 1);
    StatusLab = new QLabel(this);
    StatusLab->setObjectName(QStringLiteral("StatusLab"));
    QPalette red = StatusLab->palette();
    // WindowText is the palette role a label draws its text with.
    red.setColor(QPalette::WindowText, Qt::red);
    StatusLab->setPalette(red);
    StatusLab->setWordWrap(true);
    layout->addWidget(StatusLab);
    auto* buttons = new QDialogButtonBox(this);
    SendBtn = buttons->addButton(QStringLiteral("&Send"), QDialogButtonBox::AcceptRole);
    SendBtn->setObjectName(QStringLiteral("SendBtn"));
    CancelBtn = buttons->addButton(QDialogButtonBox::Cancel);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    // Enter in one of the line edits now sends the mail.
    SendBtn->setDefault(true);
    layout->addWidget(buttons);
    // Connected to the button itself, and the box's accepted signal stays unconnected: tied to
    // accept, it would close the window even when sending fails.
    connect(SendBtn, &QPushButton::clicked, this, &TSendMailForm::SendBtnClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    resize(520, 360);
    ToEdit->setFocus();
}

// The path comes from attachment_, since the label holds only the file name or "(none)".
TMailJob TSendMailForm::Job() const {
    return {ToEdit->text(), SubjectEdit->text(), TextEdit->toPlainText(), attachment_};
}

void TSendMailForm::SendBtnClick() {
    const TMailJob job = Job();
    // Uses the same parsing as SendMailJob, so the window and the sender agree on what counts as
    // no recipient.
    if (MailRecipients(job.recipients).isEmpty()) {
        StatusLab->setText(QStringLiteral("Please enter the recipients."));
        ToEdit->setFocus();
        return;
    }
    StatusLab->setText(QStringLiteral("Sending..."));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;
    // Runs on the window's own thread, so the window does not respond until the call returns.
    // Override cursors stack, so each set needs its restore, made here before either outcome is
    // handled.
    const bool sent = sender_(job, error);
    QApplication::restoreOverrideCursor();
    if (sent) {
        // Ends exec with Accepted, which main turns into exit code 0.
        accept();
    } else {
        StatusLab->setText(QStringLiteral("The mail was not sent: ") + error);
    }
}
