#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "netclient/smtp_mail.h"
#include "reportscheduler/report_thread.h"

// The mail of a report, built in memory: with a file name, a one-line body
// ("REPORT NAME: FILE NAME") and the report as an inline attachment of its media type;
// without one, the report itself as the body. High priority with `urgent`.
QByteArray BuildReportMail(const QString& sender, const QStringList& recipients, const QString& subject,
                           const QByteArray& report, const QString& contentType, const QString& fileName,
                           bool urgent);

// Host type 2: the report is mailed from USERNAME to ADDRESSEE through the host's mail
// server (port 25 unless the address names one), subject the report's name.
class TSmtpThread : public TReportThread {
public:
    explicit TSmtpThread(const TReportThreadSetup& setup);
    ~TSmtpThread() override;

protected:
    bool DeliverReport() override;
};
