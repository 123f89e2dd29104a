/*
 * Reads the name=value pairs of login lines into TLoginKeys and decides whether the user and
 * password in them are accepted. The challenge from MakeChallenge enters that decision as the text
 * ChallengeText makes of it. FindCredentials searches the station table and OwnLoginAccepts tests
 * one configured login; both rely on CheckPassword, which overwrites the key text in the AES state
 * at each try. The search therefore has to end at the entry it accepts, or a later try would
 * replace that entry's key.
 */
#include "collector/transports/tcp/logger_login.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <QRandomGenerator>
#include <limits>
#include <optional>

#include "collector/core/safe_file_names.h"
#include "collector/core/station_table.h"
#include "collector/transports/tcp/logger_crypto.h"

namespace {

// Text that is no whole number, or does not fit an int, gives the default: "CNT=2x" counts as 1,
// like a line without CNT.
int IntegerValue(const TStringList& pairs, const char* name, int defaultValue) {
    bool ok = false;
    const int value = pairs.Values(QLatin1String(name)).trimmed().toInt(&ok);
    return ok ? value : defaultValue;
}

QString TextValue(const TStringList& pairs, const char* name) {
    return pairs.Values(QLatin1String(name));
}

// A compare whose time depends on the lengths only.
bool SameBytes(const QByteArray& a, const QByteArray& b) {
    // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
    // buffers and would run past the shorter one.
    return a.size() == b.size() &&
           CRYPTO_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

bool SameText(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

bool HasNameValuePairs(const QString& line) {
    return line.contains(QLatin1Char('='));
}

void ReadFirstLineKeys(const TStringList& pairs, TLoginKeys& keys) {
    keys.MODULE = TextValue(pairs, "MODULE");
    keys.NAME = SafeFileNamePart(TextValue(pairs, "NAME"));
    keys.SN = TextValue(pairs, "SN");
    keys.USR = TextValue(pairs, "USR");
    keys.PSW = TextValue(pairs, "PSW");
    keys.INT = IntegerValue(pairs, "INT", -1);
    bool ok = false;
    const double version = TextValue(pairs, "V").trimmed().toDouble(&ok);  // C locale
    keys.V = ok ? version : 0;
    keys.SID = TextValue(pairs, "SID");
    keys.TOKEN = TextValue(pairs, "TOKEN");
    keys.FAT = IntegerValue(pairs, "FAT", 0);
    keys.AES = IntegerValue(pairs, "AES", 0);
}

void ReadLineKeys(const TStringList& pairs, TLoginKeys& keys, TDateTime now) {
    keys.CNT = IntegerValue(pairs, "CNT", 1);
    keys.CMD = IntegerValue(pairs, "CMD", 1);
    // A SIZE that does not read must not pass for "no size": the data would then be
    // taken up to an end mark, and an acknowledgement would tell the logger that a file
    // cut short was stored.
    const QString size = TextValue(pairs, "SIZE").trimmed();
    bool sizeOk = true;
    const qlonglong sizeValue = size.isEmpty() ? 0 : size.toLongLong(&sizeOk);
    // Checked in 64 bits before the cast: 3000000000 reads well as a qlonglong but is above
    // 2147483647, so it is marked invalid instead of wrapping. SIZE is then 0, as for a missing
    // one, and only SizeInvalid tells the two apart.
    keys.SizeInvalid = !sizeOk || sizeValue < 0 || sizeValue > std::numeric_limits<int>::max();
    keys.SIZE = keys.SizeInvalid ? 0 : static_cast<int>(sizeValue);
    keys.TS = TextValue(pairs, "TS");
    if (keys.TS.size() < 8) {
        keys.TS = FormatDateTime(QStringLiteral("yymmdd_hhnnss.zzz"), now);
    }
    // For other commands these keys keep what they held before. SID was already set by
    // ReadFirstLineKeys and is replaced here by this line's value.
    if (keys.CMD == 16) {
        keys.HOST = TextValue(pairs, "HOST");
        keys.PORT = TextValue(pairs, "PORT");
        keys.UTC = TextValue(pairs, "UTC");
        keys.SID = TextValue(pairs, "SID");
        keys.CHL = TextValue(pairs, "CHL");
        keys.KEY = TextValue(pairs, "KEY");
    }
}

quint32 MakeChallenge(int connectionNumber) {
    quint32 random = 0;
    // RAND_bytes returns 1 only on success; otherwise the system generator supplies the number.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&random), sizeof random) != 1) {
        random = QRandomGenerator::system()->generate();
    }
    // The mask clears bits 8 to 15 for the low byte of the connection number: random 0x12345678
    // and connection 261 (0x105) give 0x12340578. Numbers 256 apart share that byte.
    return (random & 0xFFFF00FFu) | ((static_cast<quint32>(connectionNumber) & 0xFFu) << 8);
}

QString ChallengeText(quint32 challenge) {
    // These exact characters go into the digests of CheckPassword, so padding or lower case would
    // change both the expected answer and the AES key.
    return QString::number(challenge, 16).toUpper();
}

bool CheckPassword(const QString& stored, const QString& supplied, quint32 challenge, QORV_AES* aes) {
    const QString challengeText = ChallengeText(challenge);
    if (aes) {
        // The order is the reverse of the login digest below, so the digest a logger sends is not
        // the key: with password "abc" and challenge "1F" the key comes from "1Fabc", the answer
        // from "abc1F". It is set before the compares, so a failed try leaves its key behind too.
        aes->KeyText = Md5Hex(challengeText + stored);
    }
    // Both compares take the same time whatever the texts hold, so that the answer's
    // timing tells a guesser nothing; both always run.
    const bool plain = SameBytes(supplied.toUtf8(), stored.toUtf8());
    // Upper case on both sides lets a logger send its digest in either case; the plain compare
    // above stays case-sensitive.
    const bool digest =
        SameBytes(supplied.toUpper().toUtf8(), Md5Hex(stored + challengeText).toUpper().toUtf8());
    return plain || digest;
}

bool OwnLoginAccepts(const QString& tcpUser, const QString& tcpPassword, const QString& user,
                     const QString& password, quint32 challenge, QORV_AES* aes) {
    if (tcpUser.isEmpty() && tcpPassword.isEmpty()) {
        return false;
    }
    if (!tcpUser.isEmpty() && !SameText(tcpUser, user)) {
        return false;
    }
    // Without a configured password the matching user name decides alone; CheckPassword is then
    // not run and the AES key text stays unchanged.
    return tcpPassword.isEmpty() || CheckPassword(tcpPassword, password, challenge, aes);
}

bool FindCredentials(TStationTable& stations, const TCredentialsRequest& request,
                     TCredentialsResult& result) {
    result = TCredentialsResult();
    bool found = false;
    // The returns inside leave only the lambda, so the outcome travels out through found and
    // result.
    stations.WithLinks([&](TStationLinks& links) {
        if (!request.SkipUserEntries) {
            for (const auto& link : links) {
                // The name is compared before the password, so the AES key is touched only by
                // entries of the requested user.
                if (link->IsStation() || !SameText(link->User, request.USR) ||
                    !CheckPassword(link->Password, request.PSW, request.Challenge, request.Aes)) {
                    continue;
                }
                result.RootLocation = link->RootLocation;
                result.AcceptedPassword = link->Password;
                // With a lower mode, Forward keeps its defaults: mode 1 and no FTP location.
                if (link->ForwardMode >= 2) {
                    result.Forward = {link->ForwardMode, link->FtpLocation, link->FtpUser, link->Password};
                }
                found = true;
                return;
            }
        }
        // The password the user of a station entry has now: the collector's own login when
        // it names that user, else the first user entry of that name, else the own login
        // when it takes any user name. Null when the user is gone.
        const auto currentPassword = [&](const QString& user) -> std::optional<QString> {
            const bool ownLogin = !request.TcpPassword.isEmpty();
            if (ownLogin && !request.TcpUser.isEmpty() && SameText(request.TcpUser, user)) {
                return request.TcpPassword;
            }
            for (const auto& link : links) {
                if (!link->IsStation() && SameText(link->User, user)) {
                    return link->Password;
                }
            }
            if (ownLogin && request.TcpUser.isEmpty()) {
                return request.TcpPassword;
            }
            return std::nullopt;
        };
        for (const auto& link : links) {
            if (!link->IsStation()) {
                continue;
            }
            // The SN key may hold either the serial number or the station name of an entry.
            if (!SameText(link->SerialNumber, request.SN) && !SameText(link->StationName, request.SN)) {
                continue;
            }
            if (!SameText(link->User, request.USR) ||
                !CheckPassword(link->Password, request.PSW, request.Challenge, request.Aes)) {
                continue;
            }
            const std::optional<QString> current = currentPassword(link->User);
            // The remembered password matched but its user is gone; the search goes on, as a later
            // entry may still fit.
            if (!current) {
                continue;
            }
            result.RootLocation = link->RootLocation;
            result.AcceptedPassword = link->Password;
            // If the entry remembers "old" and its user now has "new", a login with "old" is
            // accepted and NewPassword becomes "new". When both are equal it stays empty.
            if (*current != link->Password) {
                result.NewPassword = *current;
            }
            found = true;
            return;
        }
    });
    return found;
}
