#include "webserver/gateway/logger_gateway.h"

#include <QDeadlineTimer>
#include <QFile>
#include <exception>
#include <functional>
#include <mutex>

#include "datastore/common/date_time.h"
#include "webserver/core/authentication.h"
#include "unattended/status_display.h"
#include "webserver/core/escaping.h"
#include "webserver/core/http_text.h"
#include "webserver/core/login_guards.h"
#include "webserver/core/reply_forms.h"
#include "webserver/core/request_context.h"
#include "webserver/core/request_dispatcher.h"
#include "webserver/core/server_properties.h"
#include "webserver/core/status_sink.h"
#include "webserver/core/web_files.h"
#include "webserver/gateway/gateway_files.h"
#include "webserver/gateway/logger_identity.h"
#include "webserver/gateway/upload_line.h"
#include "webserver/relay/collector_lines.h"
#include "webserver/relay/collector_link.h"

namespace {

// Bounds of the collector's answers: per byte as loggers are used to, the whole answer,
// and a line that never ends.
constexpr int kAnswerByteSeconds = 8;
constexpr int kAnswerDeadlineMs = 60000;
constexpr qsizetype kMaxAnswerLine = 2048;
// Bounds of the files a logger posts: its configuration, and a TLR command file (of
// which the upload answer sends at most 1024 bytes).
constexpr qsizetype kMaxConfigBytes = 1024 * 1024;
constexpr qsizetype kMaxTlrBytes = 64 * 1024;

enum class TLineVerdict { Drop, Take, Stop };

// Reads the collector's lines (zero bytes skipped, a carriage return or line feed ends
// one) until `judge` takes one, which is returned; empty when it stops the reading or
// the link fails, goes quiet or passes the deadline.
QByteArray ReadJudgedLine(const TCollectorLinkRef& link, const std::function<TLineVerdict(const QByteArray&)>& judge) {
    QDeadlineTimer deadline(kAnswerDeadlineMs);
    QByteArray text;
    while (!deadline.hasExpired()) {
        char byte = 0;
        if (ReadCollectorByte(link, byte, kAnswerByteSeconds) < 1) break;
        if (byte == 0) continue;
        if (byte != '\r' && byte != '\n') {
            if (text.size() < kMaxAnswerLine) text.append(byte);
            continue;
        }
        switch (judge(text)) {
        case TLineVerdict::Take: return text;
        case TLineVerdict::Stop: return QByteArray();
        case TLineVerdict::Drop: text.clear(); break;
        }
    }
    return QByteArray();
}

void Answer(httplib::Response& reply, int status, const char* text) {
    reply.status = status;
    reply.reason = text;
    reply.body = text;
    // A refusal is text, whatever the request would have got.
    if (status >= 400) {
        reply.headers.erase("Content-Type");
        reply.set_header("Content-Type", "text/plain");
    }
}

void AnswerUnauthorized(httplib::Response& reply, bool basicChallenge) {
    if (basicChallenge) reply.set_header("WWW-Authenticate", "Basic realm=\"datacollector\"");
    Answer(reply, 401, "Unauthorized!");
}

// One logger request with what every step needs.
class TGatewayRequest {
public:
    TGatewayRequest(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply,
                    bool statusLog)
        : context_(context),
          request_(request),
          reply_(reply),
          statusLog_(statusLog),
          logger_(ReadLoggerIdentity(request)),
          path_(SanitizePath(FromStd(request.path))),
          files_(context.Properties ? context.Properties->WebDataFolder : QString()) {}

    void Get();
    void Post();

private:
    void ConfigRequest();
    void FirmwareRequest();
    void ByteStream();
    void TlrPost();
    void Upload();
    // The collector's "CHL=" line on a new link; empty when it did not come.
    QString ReadChallenge(const TCollectorLinkRef& link);
    // The collector's answer to an upload: the acknowledgement line, or empty.
    QString ReadAcknowledgement(const TCollectorLinkRef& link);

    // Only the logger whose upload the collector acknowledged on this session, under a
    // logger's login, may fetch and post its files; any other request (another serial
    // number, a session without such an upload) is challenged and touches none.
    bool LoggerLoggedIn() {
        return context_.SessionSave->With<bool>(
            [this](TVardelSession& s) {
                return !s.AcceptedLoggerSerialNumber.isEmpty() &&
                       s.AcceptedLoggerModule.compare(logger_.Module, Qt::CaseInsensitive) == 0 &&
                       s.AcceptedLoggerSerialNumber.compare(logger_.SerialNumber, Qt::CaseInsensitive) == 0;
            },
            false);
    }
    // A posted file larger than its bound is refused before it reaches the disk.
    bool FitsIn(qsizetype maxBytes) const { return request_.body.size() <= static_cast<std::size_t>(maxBytes); }
    void Log(const QString& text) {
        context_.LogLine = FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), Now()) + QLatin1Char(';') +
                           QString::number(context_.SessionSave->HttpSession()->Serial) + text;
        if (statusLog_ && context_.StatusMemo) context_.StatusMemo->ShowStatusLine(context_.LogLine);
    }
    // Sends the file, which is deleted once it went out whole.
    void ServeOnce(const QString& path) {
        ReplyWithFile(reply_, path, QStringLiteral("application/octet-stream"), "no-cache");
        reply_.status = 200;
        reply_.content_provider_resource_releaser_ = [path](bool success) {
            if (success) QFile::remove(path);
        };
    }

    TIdVardelContext& context_;
    const httplib::Request& request_;
    httplib::Response& reply_;
    bool statusLog_;
    TLoggerIdentity logger_;
    QString path_;
    TGatewayFiles files_;
};

void TGatewayRequest::Get() {
    reply_.set_header("Content-Type", "application/octet-stream");
    const QString lower = path_.toLower();
    if (lower.contains(QLatin1String(".cfg"))) return ConfigRequest();
    if (lower.contains(QLatin1String(".bin"))) return FirmwareRequest();
    ByteStream();
}

void TGatewayRequest::Post() {
    const QString contentType = Header(request_, "Content-Type").toLower();
    if (contentType.contains(QLatin1String("octet-stream"))) return Get();
    reply_.set_header("Content-Type", "text/plain");
    if (contentType.contains(QLatin1String("text/x.tlr"))) return TlrPost();
    Upload();
}

void TGatewayRequest::ConfigRequest() {
    if (request_.method != "POST") {
        const QString file = files_.UpdateFile(logger_);
        Log(QStringLiteral(";GET;") + (file.isEmpty() ? ConfigFileName(logger_) : file));
        if (!logger_.NamesFiles()) return Answer(reply_, 404, "Config file not available!");
        if (!LoggerLoggedIn()) return AnswerUnauthorized(reply_, true);
        if (!SessionCollectorLink(context_) || file.isEmpty()) return Answer(reply_, 404, "Config file not available!");
        return ServeOnce(file);
    }
    Log(QStringLiteral(";POST;") + files_.ConfigFile(logger_));
    if (!logger_.NamesFiles()) return Answer(reply_, 404, "Config file not posted!");
    if (!LoggerLoggedIn()) return AnswerUnauthorized(reply_, true);
    if (request_.body.empty() || !SessionCollectorLink(context_)) return Answer(reply_, 404, "Config file not posted!");
    if (!FitsIn(kMaxConfigBytes)) return Answer(reply_, 413, "Config file too large!");
    if (!TGatewayFiles::Save(files_.ConfigFile(logger_), QByteArray::fromStdString(request_.body))) {
        return Answer(reply_, 500, "Server failure!");
    }
    Answer(reply_, 200, "OK");
}

void TGatewayRequest::FirmwareRequest() {
    const QString file = files_.FirmwareFile(logger_, path_);
    Log(QStringLiteral(";GET;") + (file.isEmpty() ? path_ : file));
    if (!logger_.NamesFiles()) return Answer(reply_, 404, "FW file not available!");
    if (!LoggerLoggedIn()) return AnswerUnauthorized(reply_, true);
    if (!SessionCollectorLink(context_) || file.isEmpty()) return Answer(reply_, 404, "FW file not available!");
    ServeOnce(file);
}

void TGatewayRequest::ByteStream() {
    bool loggedIn = context_.SessionSave->GetCollectorActivity() != 0;
    TCollectorLinkRef link = SessionCollectorLink(context_);
    if (!link) {
        // A new connection has seen no login, whatever the session did before.
        loggedIn = false;
        link = ConnectCollector(context_);
        if (!link) return Answer(reply_, 404, "Data collector not available!");
    }
    std::unique_lock<std::timed_mutex> exchange(link->Exchange, kCollectorExchangeWait);
    if (!exchange.owns_lock()) return Answer(reply_, 404, "Data collector not available!");
    if (!loggedIn && !context_.UserName.isEmpty()) {
        link->Send(ByteStreamLine(logger_.SerialNumber, context_.UserName, context_.Password));
        link->LoginSent = true;
        loggedIn = true;
    }
    if (!loggedIn) {
        const QString challenge = ReadChallenge(link);
        reply_.set_header("WWW-Authenticate",
                          SafeHeaderValue(QStringLiteral("Digest realm=\"dc\", nonce=\"%1\", algorithm=\"CHAP\"")
                                              .arg(QString(challenge).remove(QLatin1Char('"')))));
        return Answer(reply_, 401, "Unauthorized!");
    }
    if (!request_.body.empty()) link->Send(QByteArray::fromStdString(request_.body));
    const TQuietRead read = ReadUntilQuiet(link);
    context_.SessionSave->SetCollectorActivity(Now());
    if (read.Broken) {
        DropCollectorLink(context_, link);
        return Answer(reply_, 404, "Terminal link broken");
    }
    reply_.status = 200;
    reply_.set_header("X-Command", "TLR");
    reply_.body = read.Bytes.toStdString();
}

QString TGatewayRequest::ReadChallenge(const TCollectorLinkRef& link) {
    const QByteArray line = ReadJudgedLine(link, [](const QByteArray& text) {
        return text.contains("CHL=") ? TLineVerdict::Take : TLineVerdict::Drop;
    });
    return QString::fromLatin1(line.mid(line.indexOf("CHL=") + 4));
}

void TGatewayRequest::TlrPost() {
    Log(QStringLiteral(";POST;") + files_.TlrFile(logger_));
    if (!logger_.NamesFiles()) return Answer(reply_, 500, "Server failure!");
    if (!LoggerLoggedIn()) return AnswerUnauthorized(reply_, true);
    if (!FitsIn(kMaxTlrBytes)) return Answer(reply_, 413, "TLR file too large!");
    if (!TGatewayFiles::Save(files_.TlrFile(logger_), QByteArray::fromStdString(request_.body))) {
        return Answer(reply_, 500, "Server failure!");
    }
    Answer(reply_, 200, "OK");
}

void TGatewayRequest::Upload() {
    const bool hiber = path_.contains(QLatin1String("\\HIBER"));
    if (hiber) {
        context_.UserName = ParamNoCase(request_, "user");
        context_.Password = Header(request_, "X-Hub-Signature");
    }
    // A client whose uploads keep failing is refused here, before the collector sees
    // it: every link comes from this machine, and the collector's own back-off must not
    // hold the other loggers back.
    TLoginGuards* guards = context_.LoginGuards;
    if (guards && guards->GatewayAddresses.HeldBack(context_.ClientAddress)) {
        guards->LogRefusal(guards->GatewayRefusals,
                           QStringLiteral("Logger upload from %1 refused unchecked after repeated failures")
                               .arg(context_.ClientAddress));
        return AnswerUnauthorized(reply_, !hiber);
    }
    TCollectorLinkRef link = SessionCollectorLink(context_);
    // A link the collector is ending (after an upload that asked for nothing more it
    // takes the next line for the logger's last and closes) cannot carry this one.
    if (!link || link->Spent || link->PeerClosed()) link = ConnectCollector(context_);
    if (!link) return Answer(reply_, 404, "Data collector not available!");

    int command = UploadCommand(Header(request_, "Content-Type"));
    QString head;
    if (hiber) {
        command = 7;
        head = QLatin1String(kHiberHead);
    } else {
        head = UploadHead(path_, logger_);
    }
    const QByteArray line = UploadLine(head, command, Header(request_, "Content-Length"), context_.UserName,
                                       context_.Password, Header(request_, "X-Params"));
    Log(QStringLiteral(";0;%1;%2;%3;%4/V%5(%6);%7")
            .arg(context_.UserName, FromStd(request_.remote_addr), LoggedRequestLine(request_), logger_.Module,
                 logger_.Version, logger_.Comment, HidePasswords(QString::fromUtf8(line).trimmed())));

    std::unique_lock<std::timed_mutex> exchange(link->Exchange, kCollectorExchangeWait);
    if (!exchange.owns_lock()) return Answer(reply_, 404, "Data collector not available!");
    QString acknowledgement;
    link->LoginSent = true;
    if (link->Send(line) && link->Send(QByteArray::fromStdString(request_.body))) {
        acknowledgement = ReadAcknowledgement(link);
    }
    if (guards) {
        guards->GatewayAddresses.Note(context_.ClientAddress, !acknowledgement.isEmpty());
        if (acknowledgement.isEmpty()) {
            guards->Log(QStringLiteral("Logger upload from %1 not acknowledged by the data collector (user \"%2\")")
                            .arg(context_.ClientAddress, PrintableText(context_.UserName)));
        }
    }
    if (acknowledgement.isEmpty()) {
        DropCollectorLink(context_, link);
        return AnswerUnauthorized(reply_, command != 7);
    }
    link->Spent = !acknowledgement.contains(QLatin1String("+NXT")) && !acknowledgement.contains(QLatin1String("+TLR"));
    // The collector also takes the web's users for uploads; their uploads are stored,
    // but no user of the web reaches (or, through the command text, consumes) a logger's
    // files.
    const bool loggerLogin = command != 7 && !NamesWebUser(context_, context_.UserName);
    const QString commandText = UploadCommandText(acknowledgement, logger_, files_, loggerLogin);
    reply_.set_header("X-Command", SafeHeaderValue(commandText));
    Answer(reply_, 200, "OK");
    const bool bindsFiles = loggerLogin && logger_.NamesFiles() && !logger_.SerialNumber.isEmpty();
    context_.SessionSave->With<int>(
        [&](TVardelSession& session) {
            session.LastCollectorActivity = Now();
            session.AcceptedLoggerModule = bindsFiles ? logger_.Module : QString();
            session.AcceptedLoggerSerialNumber = bindsFiles ? logger_.SerialNumber : QString();
            return 0;
        },
        0);
}

QString TGatewayRequest::ReadAcknowledgement(const TCollectorLinkRef& link) {
    const QByteArray line = ReadJudgedLine(link, [](const QByteArray& text) {
        if (text.startsWith("ACK")) return TLineVerdict::Take;
        // Other lines (the challenge, error lines) are passed over.
        return text.startsWith("NAK") ? TLineVerdict::Stop : TLineVerdict::Drop;
    });
    if (line.isEmpty()) return QString();
    char lineFeed = 0;
    ReadCollectorByte(link, lineFeed, kAnswerByteSeconds);
    return QString::fromLatin1(line);
}

}  // namespace

bool ShowsLoggerCredentials(const httplib::Request& request, TSessionManager* sessions) {
    if (!request.get_param_value("user").empty() || !request.get_header_value("Authorization").empty()) return true;
    if (!sessions || !request.has_header("Cookie")) return false;
    const std::shared_ptr<THttpSession> session = sessions->Find(request.get_header_value("Cookie"));
    if (!session) return false;
    std::lock_guard<std::recursive_mutex> lock(session->Mutex);
    return session->Content &&
           (session->Content->LastCollectorActivity != 0 || !session->Content->AcceptedLoggerSerialNumber.isEmpty());
}

void HandleLoggerGet(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply,
                     bool statusLog) {
    try {
        TGatewayRequest(context, request, reply, statusLog).Get();
    } catch (...) {
        Answer(reply, 500, "Server failure!");
    }
}

void HandleLoggerPost(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply,
                      bool statusLog) {
    try {
        TGatewayRequest(context, request, reply, statusLog).Post();
    } catch (...) {
        Answer(reply, 500, "Server failure!");
    }
}
