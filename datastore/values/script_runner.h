#pragma once

#include <QString>
#include <QStringList>
#include <QHash>
#include <QJSValue>
#include <QVariant>
#include <functional>
#include <memory>

class QJSEngine;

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

    // The quick form of Run for code that stays the same from run to run: `body` is the
    // body of a function of the one parameter `parameterName`, compiled once per engine
    // and then only called, with the value `argument` makes in the engine. Nothing of a
    // run is kept, as with Run. Done: `result` holds what the function returned.
    // Failed: `errorText` as Run gives it (interrupted, no engine). NotRun: the body did
    // not compile or the call raised an error; `errorText` holds the error as Run gives
    // it (the source line when the engine names one). A caller whose script text Run
    // can take may run it through Run for the error's exact source line.
    enum class TCallOutcome { Done, Failed, NotRun };
    TCallOutcome Call(const QString& parameterName, const QString& body,
                      const std::function<QJSValue(QJSEngine&)>& argument, QVariant& result,
                      QString& errorText);

private:
    bool EnsureEngine(QString& errorText);
    void DropEngine();
    // A body's error (thrown value or failed compile) as ErrorText gives it.
    QString CallErrorText(const QString& body, const QJSValue& error) const;
    // The error's source line, a blank, its description and "\r\n\n".
    QString ErrorText(const QString& code, QString description, const QStringList& stack,
                      bool timedOut) const;

    std::unique_ptr<QJSEngine> engine_;
    std::unique_ptr<QJSValue> restore_;
    // Compiles a function body and calls a function, both without letting an error out
    // (see kCallSetup).
    std::unique_ptr<QJSValue> compile_;
    std::unique_ptr<QJSValue> call_;
    // Compiled bodies of Call (a body that does not compile: [its error]), for the
    // engine's life, and whether a run of it can leave anything behind.
    struct TCompiledBody {
        QJSValue Function;
        bool MayLeaveState = true;
    };
    QHash<QString, TCompiledBody> compiled_;
    int timeoutMs_ = kDefaultTimeoutMs;
};

// Whether a function body can change nothing that outlives its run: it assigns nothing
// (no "=" but in comparisons, no "++" or "--"), holds no string or template literal,
// indexes only with whole numbers written out, and names only `parameterName`, a few
// keywords and the Math functions and constants.
// Such a body needs no restore after it runs; any other does.
bool BodyLeavesNoState(const QString& body, const QString& parameterName);

// The number a script returned, when it is one of the kinds the system accepts from a
// script (16- or 32-bit integer, single or double float) and not NaN.
bool ScriptResultAsNumber(const QVariant& result, double& number);
