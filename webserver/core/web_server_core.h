#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <mutex>

#include "unattended/memory_guard.h"
#include "unattended/status_display.h"
#include "webserver/core/status_sink.h"
#include "webserver/core/web_settings.h"

class TVardelDatabase;
class TDatabasePool;
class TServerProperties;
class TSessionManager;
class TRequestDispatcher;
class TWebHttpServer;
struct MESSENGERAPIHANDLE;

// The web server program without its window: reads the settings, opens the database,
// builds the pool and the server properties, listens (HTTPS when set up), keeps the
// status list and the log file, and watches the program's memory. The status window is
// a view of StatusLines and its signals.
class TWebServerCore : public QObject, public TStatusSink {
    Q_OBJECT
public:
    struct Options {
        bool ServiceMode = false;           // started with "/RUNASSERVICE"
        bool EchoToStandardOutput = false;  // no window: status lines also to stdout
        QString IniFile;                    // empty: WebServerIniFile()
        QString LogFile;                    // empty: WebServerLogFile()
        QString WebDataFolder;              // empty: <program folder>/webdata
        QString ConnectionString;           // empty: the registry's settings
        // Started after a memory exit outside service mode (default: RestartProgram).
        std::function<void(const QString& commandLine)> Restart;
        std::chrono::milliseconds PoolWaitLimit{30000};
    };

    explicit TWebServerCore(Options options);
    ~TWebServerCore() override;

    // The start-up sequence; failures go to the status list and the start goes on.
    void FormCreate();
    // Stops the server and the timer; after a memory exit outside service mode starts
    // the program again.
    void FormDestroy();
    // Every 60 s: above the memory limit, hint the messenger and quit with exit code 1.
    void MemTimerTimer();

    // 2 when the server could not listen on its port, else the memory guard's code.
    int ExitCode() const { return listenFailed_ ? 2 : memoryGuard_->ExitCode(); }
    // The port was set but could not be listened on: the program should end.
    bool ListenFailed() const { return listenFailed_; }
    // The port listened on, 0 when not listening.
    int ListeningPort() const;
    bool Secure() const;
    QStringList StatusLines() const;
    TRequestDispatcher* Dispatcher() const { return dispatcher_.get(); }
    TDatabasePool* Pool() const { return pool_.get(); }
    TServerProperties* Properties() const { return properties_.get(); }
    const TWebServerSettings& Settings() const { return settings_; }

    // From any thread: the line goes on top of the status list on the main thread.
    void ShowStatusLine(const QString& line) override;
    // On the main thread: inserts the line at the top, trimming a list grown too long.
    void InsertStatusLine(const QString& line);

signals:
    void LineInserted(const QString& line);
    void Trimmed(int keep);
    // The program should end (memory exit).
    void QuitRequested(int exitCode);

private:
    // A line on top of the status list and in the log file.
    void ShowAndLog(const QString& text);

    Options options_;
    bool listenFailed_ = false;
    TWebServerSettings settings_;
    std::unique_ptr<TVardelDatabase> database_;
    std::unique_ptr<TDatabasePool> pool_;
    std::unique_ptr<TServerProperties> properties_;
    std::unique_ptr<TSessionManager> sessions_;
    std::unique_ptr<TRequestDispatcher> dispatcher_;
    std::unique_ptr<TWebHttpServer> server_;
    MESSENGERAPIHANDLE* messenger_ = nullptr;
    QTimer memTimer_;
    TStatusDisplay statusDisplay_;
    std::unique_ptr<TMemoryGuard> memoryGuard_;
};
