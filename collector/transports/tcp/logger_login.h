#pragma once

#include <QString>
#include <QtGlobal>

#include "datastore/common/date_time.h"
#include "datastore/common/string_list.h"

struct QORV_AES;
class TStationTable;

// The keys of a login line ("MODULE=...&SN=...&..."). The first group is read from each
// line until one is accepted and then kept for the connection; the second from every line.
struct TLoginKeys {
    QString MODULE;
    QString NAME;  // made safe for file names
    QString SN;
    QString USR;
    QString PSW;
    int INT = -1;
    double V = 0;
    QString SID;
    QString TOKEN;
    int FAT = 0;
    int AES = 0;

    int CNT = 1;
    int CMD = 1;
    int SIZE = 0;
    bool SizeInvalid = false;  // SIZE was given but is no whole number of 0 or more
    QString TS;
    // A tunnel request (command 16).
    QString HOST, PORT, UTC, CHL, KEY;
};

// True when the line holds at least one name=value pair; a line without any is a
// terminal user's login.
bool HasNameValuePairs(const QString& line);
// The keys kept for the connection (MODULE to FAT). NAME is made file-name safe.
void ReadFirstLineKeys(const TStringList& pairs, TLoginKeys& keys);
// The keys of every line: CNT, CMD, SIZE, TS (now as "yymmdd_hhnnss.zzz" when shorter
// than 8 characters) and, for command 16, the tunnel request.
void ReadLineKeys(const TStringList& pairs, TLoginKeys& keys, TDateTime now);

// A fresh challenge from the system's cryptographic random source, with the connection
// number in bits 8 to 15.
quint32 MakeChallenge(int connectionNumber);
// "%X": upper-case hexadecimal without leading zeros.
QString ChallengeText(quint32 challenge);

// Whether `supplied` proves `stored`: equal as typed, or, without regard to case, the MD5
// digest of the stored password followed by the challenge text. With an AES state its
// key becomes the digest of the challenge text followed by the stored password, for
// every password tried, so the key in place at the end is that of the accepted one.
bool CheckPassword(const QString& stored, const QString& supplied, quint32 challenge, QORV_AES* aes);

// The login of the TCP2FTP entry that accepted a logger.
struct TForwardLogin {
    int Mode = 1;  // 1: import folder only; 2 or more: to the FTP location (bit 0 also imports)
    QString FtpLocation;
    QString FtpUser;
    QString FtpPassword;
};

struct TCredentialsRequest {
    QString SN;
    QString USR;
    QString PSW;
    bool SkipUserEntries = false;  // commands 2, 16, 7 and 8 log in through station entries only
    quint32 Challenge = 0;
    QORV_AES* Aes = nullptr;
    // The collector's own login, also a user entry for the remembered passwords.
    QString TcpUser;
    QString TcpPassword;
};

struct TCredentialsResult {
    int RootLocation = 0;
    QString AcceptedPassword;
    TForwardLogin Forward;
    // The password a logger accepted through its station entry is to use from its next
    // login on ("ACK+NEWPSW="); empty when it has none newer.
    QString NewPassword;
};

// The users of the USERS table and the TCP2FTP list (entries without a serial number),
// then the station entries with the password they were last accepted with. A station
// entry's remembered password is still taken after its user's password was changed, and
// the logger is handed its user's current password (the collector's own login counts as
// a user entry); once the logger has logged in with that one, the entry remembers it and
// the old one stops working. A station whose user entry is gone is refused, so a deleted
// user's loggers stop. Runs under the station table's lock.
bool FindCredentials(TStationTable& stations, const TCredentialsRequest& request, TCredentialsResult& result);

// The collector's own login (tcpuser, tcppsw). With both empty nobody logs in through it.
bool OwnLoginAccepts(const QString& tcpUser, const QString& tcpPassword, const QString& user,
                     const QString& password, quint32 challenge, QORV_AES* aes);
