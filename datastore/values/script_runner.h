#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

class QJSEngine;
class QJSValue;

// The script host of the data store: runs the users' JScript (conversion and calculation
// scripts) in a QJSEngine.
//
// An engine is costly to build, so each thread keeps one (a thread uses one connection,
// so this is one engine per connection) and reuses it for every script. Nothing of one
// run reaches the next: the code runs inside a function scope, so its variables and
// functions vanish with the call, and afterwards every global and every built-in object
// is put back as it was; an engine that cannot be put back is dropped and built anew.
// A script that runs longer than the time-out is interrupted and fails like any script
// error.
class TScriptRunner {
public:
    static constexpr int kDefaultTimeoutMs = 10000;

    TScriptRunner();
    ~TScriptRunner();
    TScriptRunner(const TScriptRunner&) = delete;
    TScriptRunner& operator=(const TScriptRunner&) = delete;

    // The runner of the calling thread, made on first use and freed when the thread ends.
    static TScriptRunner& OfThisThread();

    int Timeout() const { return timeoutMs_; }
    void SetTimeout(int milliseconds) { timeoutMs_ = milliseconds; }

    // Adds `code` and runs its function `functionName` without arguments. True when the
    // script ran: `result` holds what the function returned (an invalid variant for
    // undefined). False when the engine could not be set up or the script raised an
    // error or ran too long: `errorText` then holds the error's source line, a blank,
    // its description and "\r\n\n" (or "Failed to load script control, exception: "
    // and the reason).
    bool Run(const QString& code, const QString& functionName, QVariant& result, QString& errorText);

private:
    bool EnsureEngine(QString& errorText);
    void DropEngine();
    // The error's source line, a blank, its description and "\r\n\n".
    QString ErrorText(const QString& code, QString description, const QStringList& stack,
                      bool timedOut) const;

    std::unique_ptr<QJSEngine> engine_;
    std::unique_ptr<QJSValue> restore_;
    int timeoutMs_ = kDefaultTimeoutMs;
};

// The number a script returned, when it is one of the kinds the system accepts from a
// script (16- or 32-bit integer, single or double float) and not NaN.
bool ScriptResultAsNumber(const QVariant& result, double& number);
