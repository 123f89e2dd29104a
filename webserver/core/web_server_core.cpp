/*
 * Builds the server's parts in dependency order and takes them down in reverse. A request reaches
 * the HTTP server, which hands it to the dispatcher; the dispatcher works with the pool, the
 * properties and the sessions through plain pointers, so these must outlive it. FormCreate does
 * the start-up, FormDestroy the orderly stop, and the destructor frees what is left. Status lines
 * run through one display whose signals are passed on to whoever shows them.
 */
#include "webserver/core/web_server_core.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "datastore/sql/connection.h"
#include "datastore/common/date_time.h"
#include "messenger/qorvmsgr.h"
#include "platform/paths.h"
#include "webserver/core/database_pool.h"
#include "webserver/core/http_sessions.h"
#include "webserver/core/log_file.h"
#include "webserver/core/request_dispatcher.h"
#include "webserver/core/server_properties.h"
#include "webserver/core/web_http_server.h"
#include "webserver/pages/web_pages.h"

namespace {

QString StatusTime() { return FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), Now()); }

}  // namespace

TWebServerCore::TWebServerCore(Options options) : options_(std::move(options)) {
    // Empty paths are filled in once here, so later code uses options_ without checking.
    // ConnectionString may stay empty.
    if (options_.IniFile.isEmpty()) options_.IniFile = WebServerIniFile();
    if (options_.LogFile.isEmpty()) options_.LogFile = WebServerLogFile();
    if (options_.WebDataFolder.isEmpty()) {
        options_.WebDataFolder = qorv::platform::ProgramFolder() + QStringLiteral("/webdata");
    }
    // Made in the constructor because ExitCode, MemTimerTimer and FormDestroy use the guard
    // without a null check. Its quit callback only emits a signal; ending the program is left to
    // the receiver.
    memoryGuard_ = std::make_unique<TMemoryGuard>(TMemoryGuard::Options{
        options_.ServiceMode, QString(), [this](int code) { emit QuitRequested(code); }, options_.Restart});
    statusDisplay_.SetEchoToStandardOutput(options_.EchoToStandardOutput);
    connect(&statusDisplay_, &TStatusDisplay::LineInserted, this, &TWebServerCore::LineInserted);
    connect(&statusDisplay_, &TStatusDisplay::Trimmed, this, &TWebServerCore::Trimmed);
    memTimer_.setInterval(60000);
    connect(&memTimer_, &QTimer::timeout, this, &TWebServerCore::MemTimerTimer);
}

TWebServerCore::~TWebServerCore() {
    // The server goes first so that no request is running while the objects behind it disappear.
    // The dispatcher follows, before the sessions and the pool it points to, and the messenger
    // handle it was given is closed last.
    if (server_) server_->Stop();
    server_.reset();
    dispatcher_.reset();
    sessions_.reset();
    pool_.reset();
    database_.reset();
    if (messenger_) _TerminateMessengerApi(messenger_);
    messenger_ = nullptr;
}

void TWebServerCore::FormCreate() {
    // An exception skips the rest of the sequence, so members created further down stay null. That
    // is why the accessors and the shutdown code test their pointers.
    try {
        database_ = std::make_unique<TVardelDatabase>();
        if (!options_.ConnectionString.isEmpty()) database_->SetConnectionString(options_.ConnectionString);
        pool_ = std::make_unique<TDatabasePool>(options_.ConnectionString);
        pool_->SetWaitLimit(options_.PoolWaitLimit);
        pool_->AddSlot(QString());
        // A database that does not open is only reported; the following steps still run with the
        // same object.
        if (!database_->OpenDatabase()) InsertStatusLine(database_->LastError);

        properties_ = std::make_unique<TServerProperties>(options_.WebDataFolder);
        {
            // The inner block keeps MimeLock just for the copying and releases it before the
            // slower steps below.
            std::lock_guard<std::mutex> lock(properties_->MimeLock);
            for (int i = 0; i < database_->ExtToMime.Count(); ++i) properties_->MimeTypes.Add(database_->ExtToMime[i]);
        }
        // The folder lies beside the web data folder, not in it: for /srv/webdata it is
        // /srv/tempdata.
        qorv::platform::EnsureFolder(QFileInfo(options_.WebDataFolder).absolutePath() + QStringLiteral("/tempdata"));
        pool_->BuildPool(database_.get());

        settings_ = ReadWebServerSettings(options_.IniFile);
        properties_->ZeroRatingProxy = settings_.ZeroRatingProxy;
        properties_->MaxPictureSize = settings_.MaxPictureSize;
        properties_->MaxPictureDays = settings_.MaxPictureDays;
        sessions_ = std::make_unique<TSessionManager>();
        // In service mode the dispatcher gets no status sink, so it cannot send lines to the list
        // through ShowStatusLine.
        dispatcher_ = std::make_unique<TRequestDispatcher>(pool_.get(), properties_.get(), sessions_.get(),
                                                           options_.ServiceMode ? nullptr : this, nullptr);
        dispatcher_->SetLogonRealm(settings_.Realm);
        // Login guard messages go to the log file only, not to the status list.
        dispatcher_->LoginGuards().WriteLog = [this](const QString& text) {
            AppendTimedLogLine(options_.LogFile, text);
        };
        // The pages are registered before the server starts below, so the first request already
        // finds them.
        RegisterWebPages(*dispatcher_);

        TWebListenOptions listen;
        listen.Port = settings_.TCPPort;
        listen.Address = settings_.IPAddress;
        // With port 8080 and no address the status line ends in "TCP Port:8080"; with an address,
        // the address takes the place of "TCP Port".
        const QString label = settings_.IPAddress.isEmpty() ? QStringLiteral("TCP Port:") : settings_.IPAddress + QLatin1Char(':');
        bool serve = settings_.TCPPort != 0;
        if (settings_.SSL > 0) {
            QStringList missing;
            const std::pair<const char*, QString> files[] = {
                {"CertFile", settings_.CertFile}, {"KeyFile", settings_.KeyFile}, {"RootCertFile", settings_.RootCertFile}};
            // The loop does not stop at the first missing file, so one message names them all. An
            // empty setting counts as missing, and so does a folder.
            for (const auto& [key, file] : files) {
                if (file.isEmpty() || !QFileInfo(file).isFile()) {
                    missing << QStringLiteral("%1 \"%2\"").arg(QLatin1String(key), file);
                }
            }
            listen.Https = true;
            listen.CertFile = settings_.CertFile;
            listen.KeyFile = settings_.KeyFile;
            listen.RootCertFile = settings_.RootCertFile;
            if (!missing.isEmpty() && serve) {
                // Plain HTTP in its place would send passwords in the clear to clients
                // that expect HTTPS there: the port stays closed, and the reason is said.
                ShowAndLog(QStringLiteral("HTTPS is switched on but a file is missing (%1): nothing is served on port %2")
                               .arg(missing.join(QStringLiteral(", ")))
                               .arg(settings_.TCPPort));
                serve = false;
            }
        }

        // A failed connection is not fatal: the pointer is set to null, and the dispatcher and the
        // memory check are handed that null.
        if (_InitializeMessengerApi(&messenger_, "_vardelws") != 0) messenger_ = nullptr;
        dispatcher_->SetMessenger(messenger_);

        const auto sayListening = [&] {
            AppendTimedLogLine(options_.LogFile,
                               QStringLiteral("WebServer started listening on ") + QString::number(settings_.TCPPort));
            InsertStatusLine(StatusTime() + QStringLiteral(";WebServer started listening on ") + label +
                             QString::number(settings_.TCPPort));
        };
        if (settings_.TCPPort == 0) sayListening();  // port 0 switches serving off; the line stays as ever
        if (serve) {
            server_ = std::make_unique<TWebHttpServer>(*dispatcher_);
            QString error;
            // A Setup failure leaves listenFailed_ false, so the program may go on without
            // serving. Only a failing Start sets it, which turns ExitCode into 2.
            if (!server_->Setup(listen, &error)) {
                ShowAndLog(error + QStringLiteral(": nothing is served on port ") + QString::number(settings_.TCPPort));
                server_.reset();
            } else if (!server_->Start(&error)) {
                ShowAndLog(error);
                server_.reset();
                listenFailed_ = true;
            } else {
                sayListening();
            }
        }
    } catch (const std::exception& e) {
        // What was built before the exception is kept and is released by the destructor.
        InsertStatusLine(QString::fromLocal8Bit(e.what()));
    }
    // Placed after the catch so that the memory watch runs even when the start-up failed.
    memTimer_.start();
}

void TWebServerCore::FormDestroy() {
    // The timer stops first so that no memory check falls into the shutdown, and the server stops
    // before the connections its requests use are freed. server_ is kept, so the destructor calls
    // Stop a second time. The restart comes last, when this instance no longer serves.
    memTimer_.stop();
    if (server_) server_->Stop();
    if (pool_) pool_->FreeConnections();
    memoryGuard_->RestartAfterMemoryExit();
}

void TWebServerCore::MemTimerTimer() {
    // The restart that follows is told in the log as well as to the messenger.
    if (memoryGuard_->Check(messenger_))
        ShowAndLog(QStringLiteral("Application terminated to release memory!"));
}

// The port is asked from the server, not from the settings, so a configured port that was never
// opened gives 0.
int TWebServerCore::ListeningPort() const { return server_ && server_->Listening() ? server_->Port() : 0; }

bool TWebServerCore::Secure() const { return server_ && server_->Secure(); }

QStringList TWebServerCore::StatusLines() const { return statusDisplay_.Lines(); }

void TWebServerCore::ShowStatusLine(const QString& line) {
    if (line.isEmpty()) return;
    // The queued call runs later in this object's thread, so the lambda holds its own copy of the
    // line. Even a call from the main thread returns before the line is inserted.
    QMetaObject::invokeMethod(this, [this, line] { InsertStatusLine(line); }, Qt::QueuedConnection);
}

void TWebServerCore::InsertStatusLine(const QString& line) { statusDisplay_.InsertLineAndTrim(line); }

void TWebServerCore::ShowAndLog(const QString& text) {
    // The list entry is the time, a semicolon and the text; the log call gets the bare text.
    InsertStatusLine(StatusTime() + QLatin1Char(';') + text);
    AppendTimedLogLine(options_.LogFile, text);
}

