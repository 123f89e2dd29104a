/*
 * Decides whether a web request belongs to a logged-in user, and logs users in and out.
 * ReadCredentials fills the context from form fields, a Basic header or a Digest header and has to
 * run before CheckAccess, which looks at the session first and, when nobody is logged in there, at
 * the USERS table. A request refused for its credentials, or for lack of them, gets a login page
 * or a Digest challenge; the nonce of that challenge stays in the session until the next Digest
 * answer takes it. Session data is read and changed between Lock and Unlock of the context's
 * SessionSave.
 */
#include "webserver/core/authentication.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QByteArray>
#include <QUrlQuery>
#include <stdexcept>

#include "datastore/sql/connection.h"
#include "datastore/common/date_time.h"
#include "datastore/common/password_scrambling.h"
#include "datastore/common/program_names.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/common/user_codes.h"
#include "datastore/common/utilities.h"
#include "webserver/core/database_pool.h"
#include "unattended/status_display.h"
#include "webserver/core/escaping.h"
#include "webserver/core/http_text.h"
#include "webserver/core/login_guards.h"
#include "webserver/core/reply_forms.h"
#include "webserver/core/request_context.h"
#include "webserver/core/status_sink.h"
#include "webserver/core/web_files.h"

namespace {

QString StatusTime() { return FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), Now()); }

// Equal texts, compared in a time that does not depend on where they differ.
bool SameSecret(const QString& a, const QString& b) {
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    // CRYPTO_memcmp reads the same number of bytes from both sides, so the sizes must match first.
    return x.size() == y.size() && CRYPTO_memcmp(x.constData(), y.constData(), static_cast<size_t>(x.size())) == 0;
}

// The realm as the challenge names it (no quote or backslash to escape).
QString ChallengeRealm(const TVardelSession& session) {
    QString realm = session.Realm;
    return realm.remove(QLatin1Char('"')).remove(QLatin1Char('\\'));
}

// A Digest answer counts only for the challenge this session was sent, for the
// request it comes with, and once: the nonce is spent by the attempt.
// With login guards the nonce is checked by its own keyed hash, whichever session
// answers it: a pending login survives its session being pushed out.
QString TakeDigestNonce(const TIdVardelContext& context, TVardelSession& session, const httplib::Request& request) {
    QString nonce;
    // The swap empties the session's nonce before the checks, so a failed answer uses it up as
    // well.
    nonce.swap(session.Nonce);
    if (context.DigestRealm != ChallengeRealm(session) || context.DigestUri != FromStd(request.target)) return QString();
    if (TLoginGuards* guards = context.LoginGuards) {
        return guards->DigestNonces.Take(context.DigestNonce, context.DigestRealm, guards->DigestNonceLifetime)
                   ? context.DigestNonce
                   : QString();
    }
    // Without guards the nonce held by the session is the reference, good for five minutes on a
    // clock that setting the system time does not move.
    if (nonce.isEmpty() || std::chrono::steady_clock::now() - session.NonceIssued > std::chrono::minutes(5)) return QString();
    return context.DigestNonce == nonce ? nonce : QString();
}

void SendChallenge(TIdVardelContext& context, TVardelSession& session, httplib::Response& reply) {
    // Both the guard's nonce and the header use the stripped realm, the form TakeDigestNonce
    // compares with; a new challenge replaces the session's earlier nonce.
    session.Nonce = context.LoginGuards ? context.LoginGuards->DigestNonces.Issue(ChallengeRealm(session)) : NewNonce();
    session.NonceIssued = std::chrono::steady_clock::now();
    const QString realm = ChallengeRealm(session);
    ReplyHeadline(reply, 401, QStringLiteral("E001. Unauthorized!"));
    reply.reason = "E001. Unauthorized!";
    reply.set_header("WWW-Authenticate",
                     SafeHeaderValue(QStringLiteral("Digest realm=\"%1\", nonce=\"%2\", algorithm=\"MD5\"")
                                         .arg(realm, session.Nonce)));
}

// The USERS row of a user name (none when the name is not a user's).
void OpenUserRow(TADOQuery& query, const QString& userName) {
    query.SetSQL(QStringLiteral("SELECT * FROM USERS WHERE USERCODE=:userCode AND USERNAME=:userName"));
    // The name reaches the query as a parameter, not as SQL text, and has to match both the
    // computed code and the upper-cased name.
    SetQueryParam(query.Parameters, QStringLiteral("userCode"),
                  ComputeKeyedCode(userName, QStringLiteral("USER"), UserCodeConstant, 8), false, 0);
    SetQueryParam(query.Parameters, QStringLiteral("userName"), userName.toUpper(), false, 0);
    query.Open();
}

void ReplyLightLoginPage(TIdVardelContext& context, httplib::Response& reply) {
    ReplyWithFile(reply, ResolveProfileFile(context, QStringLiteral("\\freebasics_fb.htm")),
                  QStringLiteral("text/html"), kStaticCacheControl);
}

}  // namespace

// The 16 digest bytes become 32 lower-case hex digits. Case matters because CheckDigestResponse
// hashes these texts again.
QString Md5HexLower(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), digest, &length, EVP_md5(), nullptr);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length)).toHex());
}

QString NewNonce() {
    unsigned char bytes[12];
    // Twelve random bytes give 24 hex digits; when none can be had the function throws rather than
    // return a predictable nonce.
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("No random numbers for a nonce");
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex().toUpper());
}

QString LoggedRequestLine(const httplib::Request& request) {
    QString target = FromStd(request.target);
    const int question = target.indexOf(QLatin1Char('?'));
    if (question >= 0) {
        // "/a?user=x&password=y" is logged as "/a?user=x&password=": the value goes, while the
        // other pairs and their order stay as sent.
        QStringList pairs = target.mid(question + 1).split(QLatin1Char('&'));
        for (QString& pair : pairs) {
            // The name as the parameter reader decodes it: "pass%77ord" is the password too.
            QByteArray name = pair.section(QLatin1Char('='), 0, 0).toUtf8();
            name.replace('+', ' ');
            if (QString::fromUtf8(QByteArray::fromPercentEncoding(name))
                    .compare(QLatin1String("password"), Qt::CaseInsensitive) == 0) {
                pair = pair.section(QLatin1Char('='), 0, 0) + QLatin1Char('=');
            }
        }
        target = target.left(question + 1) + pairs.join(QLatin1Char('&'));
    }
    return FromStd(request.method) + QLatin1Char(' ') + target + QLatin1Char(' ') + FromStd(request.version);
}

void ReadCredentials(TIdVardelContext& context, const httplib::Request& request) {
    context.UserName = FromStd(request.get_param_value("user"));
    context.Password = FromStd(request.get_param_value("password"));
    context.DigestRealm.clear();
    context.DigestUri.clear();
    context.DigestNonce.clear();
    context.DigestCredentials = false;
    const QString authorization = FromStd(request.get_header_value("Authorization")).trimmed();
    if (context.UserName.isEmpty() && authorization.startsWith(QLatin1String("Basic "), Qt::CaseInsensitive)) {
        // Malformed Base64 yields no value and leaves the name empty, and the Digest branch below
        // skips Basic headers, so such a request counts as one without a user name.
        const auto decoded = QByteArray::fromBase64Encoding(authorization.mid(6).trimmed().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (decoded) {
            const QString pair = QString::fromUtf8(*decoded);
            const int colon = pair.indexOf(QLatin1Char(':'));
            // Split at the first colon, so a password may hold colons: "ann:a:b" gives user "ann"
            // and password "a:b".
            context.UserName = colon < 0 ? pair : pair.left(colon);
            context.Password = colon < 0 ? QString() : pair.mid(colon + 1);
        }
    }
    if (context.UserName.isEmpty() && !authorization.startsWith(QLatin1String("Basic "), Qt::CaseInsensitive)) {
        const auto entries = ParseNameValueList(authorization, QLatin1Char(','));
        // The list is split at commas, so the scheme word stays in front of the first name: the
        // user is found under "Digest username", which has to be the first entry. Password then
        // holds the response hash, not a password.
        context.UserName = entries->Values(QStringLiteral("Digest username"));
        context.DigestRealm = entries->Values(QStringLiteral("realm"));
        context.Password = entries->Values(QStringLiteral("response"));
        context.DigestUri = entries->Values(QStringLiteral("uri"));
        context.DigestNonce = entries->Values(QStringLiteral("nonce"));
        context.DigestCredentials = !context.UserName.isEmpty();
    }
}

bool LoginHeldBack(const TIdVardelContext& context) {
    const TLoginGuards* guards = context.LoginGuards;
    if (!guards || context.UserName.isEmpty()) return false;
    // One hold is enough: on the address alone, or on the address together with this user name.
    return guards->WebAddresses.HeldBack(context.ClientAddress) ||
           guards->WebAddressUsers.HeldBack(TLoginGuards::WebAddressUserKey(context.ClientAddress, context.UserName));
}

bool CheckDigestResponse(const TIdVardelContext& context, const QString& method, const QString& issuedNonce,
                         const QString& storedPassword) {
    // Without this test an empty password would equal an account's empty one.
    if (storedPassword.isEmpty() || context.Password.isEmpty()) return false;
    // A password typed into the login form or sent with Basic; a Digest header must
    // carry a response, never the password itself.
    if (!context.DigestCredentials) return SameSecret(context.Password, storedPassword);
    // An empty nonce is how TakeDigestNonce reports a refused challenge.
    if (issuedNonce.isEmpty()) return false;
    // This is the Digest form without qop, matching the challenge, which offers none:
    // MD5(ha1:nonce:ha2). The user name goes in exactly as the client sent it, since the client
    // hashed that spelling; the upper-cased form would give another hash.
    const QString ha1 = Md5HexLower(context.UserName + QLatin1Char(':') + context.DigestRealm + QLatin1Char(':') +
                                    storedPassword);
    const QString ha2 = Md5HexLower(method + QLatin1Char(':') + context.DigestUri);
    const QString expected = Md5HexLower(ha1 + QLatin1Char(':') + issuedNonce + QLatin1Char(':') + ha2);
    // The computed hash is in lower case, so upper-case digits from the client are folded first.
    return SameSecret(expected, context.Password.toLower());
}

// A session with a positive UserId passes without the database; otherwise the credentials are
// checked, and a good login fills the session while a refusal fills the reply with the login page
// or the challenge. An exception that reaches the outer catch blocks is written to LogLine and
// leaves result as it stood.
bool CheckAccess(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply,
                 bool showStatusLine) {
    context.LogLine.clear();
    context.ProfileFolder.clear();
    context.Realm.clear();
    TVardelSessionSave& save = *context.SessionSave;
    TVardelSession* session = save.Lock();
    bool result = false;
    try {
        if (!session) throw std::runtime_error("The session has ended");
        result = session->UserId > 0;
        if (!result) {
            TLoginGuards* guards = context.LoginGuards;
            const QString address = FromStd(request.remote_addr);
            const QString addressUserKey = TLoginGuards::WebAddressUserKey(address, context.UserName);
            const bool attempted = guards && !context.UserName.isEmpty();
            const bool heldBack = LoginHeldBack(context);
            // Set once the USERS query has run, whether or not it found a row. An unknown name
            // thus counts as a failed login, while a missing database or a failing query is not
            // held against the client.
            bool checked = false;
            if (heldBack) {
                guards->LogRefusal(guards->WebRefusals,
                                   QStringLiteral("Web login of user \"%1\" from %2 refused unchecked after repeated failures")
                                       .arg(PrintableText(context.UserName), address));
            } else if (!context.UserName.isEmpty() && context.Pool && context.Pool->AcquireDatabase(context)) {
                // A request without credentials is answered without the database.
                TADOQuery* query = nullptr;
                try {
                    query = NewQuery(context.Database, true);
                    OpenUserRow(*query, context.UserName);
                    checked = true;
                    if (!query->Eof()) {
                        session->Password = UnscramblePassword(query->FieldByName(QStringLiteral("USERPSW"))->AsString());
                        // For a typed or Basic password the session's nonce is left alone, and
                        // CheckDigestResponse returns before looking at it.
                        const QString nonce =
                            context.DigestCredentials ? TakeDigestNonce(context, *session, request) : QString();
                        result = CheckDigestResponse(context, QString::fromStdString(request.method), nonce,
                                                     session->Password);
                    }
                    if (result) {
                        session->UserId = query->FieldByName(QStringLiteral("USERID"))->AsInteger();
                        session->UserName = context.UserName.toUpper();
                        session->UserRight = query->FieldByName(QStringLiteral("USERRIGHT"))->AsInteger();
                        TDateTime expiry = 0;
                        try {
                            session->RootLocationId = query->FieldByName(QStringLiteral("ROOTLOCID"))->AsInteger();
                            expiry = query->FieldByName(QStringLiteral("EXPIRATIONDATE"))->AsDateTime();
                        } catch (...) {
                        }
                        // A root below 101 is replaced by 2: 100 becomes 2, while 101 stays.
                        if (session->RootLocationId < 101) session->RootLocationId = 2;
                        QString profile;
                        try {
                            profile = query->FieldByName(QStringLiteral("WEBPROFILE"))->AsString().trimmed();
                        } catch (...) {
                        }
                        session->ProfileFolder = profile.isEmpty() ? QString() : QStringLiteral("\\profiles\\") + profile;
                        // An expiry of 0 means no date, and a user with right 1 does not expire.
                        // The login still succeeds for an expired account; here the fact is just
                        // noted in the session.
                        session->AccountExpired = !(expiry == 0 || Now() < expiry || session->UserRight == 1);
                        // A login gets a new session id, so an id known before it is worthless.
                        if (context.Sessions) {
                            context.Sessions->Renew(save.HttpSession(), session->UserId);
                            context.SessionRenewed = true;
                        }
                    }
                    if (result && session->UserId > 0 && request.remote_addr != "127.0.0.1") {
                        query->SetSQL(QStringLiteral("INSERT INTO ACCESSLOG (USERID,TIMEOFACCESS,REMOTEIP) "
                                                     "VALUES (:USERID,:TIMEOFACCESS,:REMOTEIP)"));
                        SetQueryParam(query->Parameters, QStringLiteral("USERID"), session->UserId, false, 0);
                        SetQueryParam(query->Parameters, QStringLiteral("TIMEOFACCESS"), Now(), true, 0);
                        SetQueryParam(query->Parameters, QStringLiteral("REMOTEIP"), FromStd(request.remote_addr),
                                      false, 0);
                        query->ExecSQL();
                    }
                } catch (...) {
                    // Opened again when next lent; the decision taken stands.
                    context.Database->Close();
                }
                FreeQuery(context.Database, query);
            }
            // An attempt refused unchecked is not noted, so trying again during a hold adds no
            // failure.
            if (attempted && checked) {
                guards->WebAddressUsers.Note(addressUserKey, result);
                guards->WebAddresses.Note(address, result);
                if (!result) {
                    guards->Log(QStringLiteral("Failed web login of user \"%1\" from %2")
                                    .arg(PrintableText(context.UserName), address));
                }
            }
            if (!result) {
                if (context.NoLoginPage) {
                    ReplyLightLoginPage(context, reply);
                } else {
                    SendChallenge(context, *session, reply);
                }
            }
        }
        // Copied while the session is locked, so later code can use the context's values without
        // it.
        context.RootLocationId = session->RootLocationId;
        context.ProfileFolder = session->ProfileFolder;
        context.Realm = session->Realm;
        // Seven fields parted by semicolons: time, session serial, pool slot, user, address,
        // request line and user agent. LoggedRequestLine takes the password value out of the
        // target.
        context.LogLine = StatusTime() + QLatin1Char(';') + QString::number(save.HttpSession()->Serial) +
                          QLatin1Char(';') + QString::number(context.PoolSlot) + QLatin1Char(';') + context.UserName +
                          QLatin1Char(';') + FromStd(request.remote_addr) + QLatin1Char(';') +
                          LoggedRequestLine(request) + QLatin1Char(';') +
                          FromStd(request.get_header_value("User-Agent"));
    } catch (const std::exception& e) {
        context.LogLine += StatusTime() + QStringLiteral(";\"") + QString::fromLocal8Bit(e.what()) + QStringLiteral("\";");
    } catch (...) {
        context.LogLine += StatusTime() + QStringLiteral(";\"unknown error\";");
    }
    // Both catch blocks swallow, so the unlock is reached after an error too; the status line is
    // shown with the session already released.
    save.Unlock();
    if (showStatusLine && context.StatusMemo && !context.LogLine.isEmpty()) {
        context.StatusMemo->ShowStatusLine(context.LogLine);
    }
    return result;
}

// Starts from true, so a missing database or a failing query answers yes; false means that the
// table was read and has no such user.
bool NamesWebUser(TIdVardelContext& context, const QString& userName) {
    if (!context.Pool || !context.Pool->AcquireDatabase(context)) return true;
    bool found = true;
    TADOQuery* query = nullptr;
    try {
        query = NewQuery(context.Database, true);
        OpenUserRow(*query, userName);
        found = !query->Eof();
    } catch (...) {
        context.Database->Close();
    }
    FreeQuery(context.Database, query);
    return found;
}

void LogOut(TIdVardelContext& context, const QString& page) {
    TVardelSessionSave& save = *context.SessionSave;
    TVardelSession* session = save.Lock();
    if (session) {
        if (page.compare(QLatin1String("index.htm"), Qt::CaseInsensitive) == 0) {
            // With nobody logged in the posted name is kept, so a login form sent to index.htm can
            // still be used for a login.
            if (session->UserId != 0) {
                session->UserId = 0;
                session->UserName.clear();
                // The credentials posted with the logout must not log in again at once.
                context.UserName.clear();
            }
        } else {
            session->UserId = 0;
            session->UserName.clear();
        }
        session->ClearLocations();
    }
    save.Unlock();
}
