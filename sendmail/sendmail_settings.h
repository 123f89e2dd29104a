#pragma once

#include <QString>

#include "netclient/smtp_mail.h"

// The mail server of SendMail, from section SETTINGS of SendMail.ini beside the
// program: Server, Port (25), Security ("plain", "starttls" or "tls"; empty: by the
// port, 465 TLS and 587 STARTTLS), Sender, User, Password (scrambled as the system
// stores passwords) and TlsCaFile (a CA trusted beside the system's roots).
struct TSendMailSettings {
    QString server;
    int port = 25;
    TSmtpSecurity security = TSmtpSecurity::Plain;
    QString sender;
    QString user;
    QString password;
    QString tlsCaFile;

    static QString DefaultFileName();
    static TSendMailSettings Read(const QString& iniFileName);
};
