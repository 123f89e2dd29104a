#include "datastore/values/script_runner.h"

#include <QJSEngine>
#include <QJSValue>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace {

using TClock = std::chrono::steady_clock;

// One thread for the whole process that interrupts engines whose run has outlived
// its deadline. An engine blocked in a script cannot watch itself.
class TScriptWatchdog {
public:
    static TScriptWatchdog& Instance() {
        static TScriptWatchdog watchdog;
        return watchdog;
    }

    quint64 Arm(QJSEngine* engine, int timeoutMs) {
        const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(std::max(timeoutMs, 1));
        std::lock_guard lock(mutex_);
        const quint64 ticket = nextTicket_++;
        entries_.emplace(ticket, TEntry{engine, deadline, false});
        if (deadline < wakeAt_)
            cv_.notify_one();
        return ticket;
    }

    // True when the engine was interrupted while the ticket was armed.
    bool Disarm(quint64 ticket) {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(ticket);
        if (it == entries_.end())
            return false;
        const bool fired = it->second.fired;
        entries_.erase(it);
        return fired;
    }

private:
    struct TEntry {
        QJSEngine* engine;
        TClock::time_point deadline;
        bool fired;
    };

    TScriptWatchdog() {
        thread_ = std::thread([this] { Loop(); });
    }
    ~TScriptWatchdog() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }

    void Loop() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            const TClock::time_point now = TClock::now();
            wakeAt_ = TClock::time_point::max();
            for (auto& [ticket, entry] : entries_) {
                if (entry.fired)
                    continue;
                if (entry.deadline <= now) {
                    // Under the lock: the runner disarms before it drops the engine.
                    entry.engine->setInterrupted(true);
                    entry.fired = true;
                } else if (entry.deadline < wakeAt_) {
                    wakeAt_ = entry.deadline;
                }
            }
            if (wakeAt_ == TClock::time_point::max())
                cv_.wait(lock);
            else
                cv_.wait_until(lock, wakeAt_);
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::map<quint64, TEntry> entries_;
    quint64 nextTicket_ = 1;
    TClock::time_point wakeAt_ = TClock::time_point::min();
    bool stop_ = false;
    std::thread thread_;
};

// Run once in a new engine: records every global and every property of the built-in
// objects (the globals' values and their prototypes) and returns a function that puts
// them all back and forgets the last regular expression match, returning false when that is not possible (for example a global made
// non-configurable). The built-in functions it uses are captured here, so a script that
// replaces them cannot disturb the restore.
const char kRestoreSetup[] = R"JS(
(function (g) {
  var names = Object.getOwnPropertyNames, describe = Object.getOwnPropertyDescriptor,
      define = Object.defineProperty, is = Object.is, remove = Reflect.deleteProperty,
      protoOf = Object.getPrototypeOf, setProto = Object.setPrototypeOf,
      isExtensible = Object.isExtensible;
  var objects = [], keys = [], descriptors = [], values = [], protos = [];
  // The engine keeps the last match of every regular expression where RegExp.$1,
  // lastMatch, input and their like show it to the next script: an empty match puts
  // back what a new engine shows. Bound here, so a script that replaces call or exec
  // cannot disturb it.
  var forgetMatch = Function.prototype.call.bind(RegExp.prototype.exec, /(?:)/, '');
  function watch(o) {
    for (var i = 0; i < objects.length; ++i) if (objects[i] === o) return;
    var k = names(o), d = [], v = [];
    for (var j = 0; j < k.length; ++j) {
      var x = describe(o, k[j]);
      d.push(x);
      v.push('value' in x ? x.value : x);
    }
    objects.push(o); keys.push(k); descriptors.push(d); values.push(v); protos.push(protoOf(o));
  }
  watch(g);
  var globals = keys[0];
  for (var i = 0; i < globals.length; ++i) {
    var v = g[globals[i]];
    if (v !== null && (typeof v === 'object' || typeof v === 'function')) {
      watch(v);
      var p = v.prototype;
      if (p !== null && (typeof p === 'object' || typeof p === 'function')) watch(p);
    }
  }
  function unchanged(i) {
    var o = objects[i], k = keys[i], d = descriptors[i], v = values[i];
    if (protoOf(o) !== protos[i] || !isExtensible(o)) return false;
    var now = names(o);
    if (now.length !== k.length) return false;
    for (var j = 0; j < k.length; ++j) {
      if (now[j] !== k[j]) return false;
      if (v[j] === d[j]) {
        var y = describe(o, k[j]);
        if (y.get !== d[j].get || y.set !== d[j].set) return false;
      } else if (!is(o[k[j]], v[j])) {
        return false;
      }
    }
    return true;
  }
  return function () {
    var clean = true;
    for (var i = 0; i < objects.length; ++i) {
      if (unchanged(i)) continue;
      var o = objects[i], k = keys[i], d = descriptors[i];
      if (!isExtensible(o)) { clean = false; continue; }
      if (protoOf(o) !== protos[i]) setProto(o, protos[i]);
      var now = names(o);
      for (var j = 0; j < now.length; ++j) {
        var known = false;
        for (var m = 0; m < k.length; ++m) if (k[m] === now[j]) { known = true; break; }
        if (!known && !remove(o, now[j])) clean = false;
      }
      for (var j = 0; j < k.length; ++j) {
        try { define(o, k[j], d[j]); } catch (e) { clean = false; }
      }
    }
    forgetMatch();
    return clean;
  };
})(this)
)JS";

// Run once in a new engine, before kRestoreSetup: the helpers of Call. `compile` makes a
// function from a body (what it raised when it does not compile, as [error]); `call`
// calls one and returns its result in an array, or what it raised as [error, true].
// Both hold on to the built-ins of a fresh engine, so a script that replaces them
// cannot disturb later calls.
const char kCallSetup[] = R"JS(
(function (F) {
  var kept = [], next = 0;
  return [
    function (parameter, body) { try { return F(parameter, body); } catch (e) { return [e]; } },
    function (f, argument) {
      kept[next++ % 64] = argument;
      try { return [f(argument)]; } catch (e) { return [e, true]; }
    }
  ];
})(Function)
)JS";

// The lines that the Function constructor puts before a body: error line numbers count
// them.
constexpr int kCallBodyFirstLine = 2;

// Compiled bodies kept per engine; beyond this many they start again (scripts are few).
constexpr int kMaxCompiled = 256;

}  // namespace

TScriptRunner::TScriptRunner() = default;

TScriptRunner::~TScriptRunner() {
    DropEngine();
}

TScriptRunner& TScriptRunner::OfThisThread() {
    thread_local TScriptRunner runner;
    return runner;
}

bool TScriptRunner::EnsureEngine(QString& errorText) {
    if (engine_)
        return true;
    auto engine = std::make_unique<QJSEngine>();
    QStringList stack;
    const QJSValue helpers = engine->evaluate(QString::fromLatin1(kCallSetup), QString(), 1, &stack);
    QJSValue restore = engine->evaluate(QString::fromLatin1(kRestoreSetup), QString(), 1, &stack);
    if (!restore.isCallable()) {
        errorText = QStringLiteral("Failed to load script control, exception: ") + restore.toString();
        return false;
    }
    if (!helpers.isArray() || !helpers.property(0).isCallable() || !helpers.property(1).isCallable()) {
        errorText = QStringLiteral("Failed to load script control, exception: ") + helpers.toString();
        return false;
    }
    restore_ = std::make_unique<QJSValue>(restore);
    compile_ = std::make_unique<QJSValue>(helpers.property(0));
    call_ = std::make_unique<QJSValue>(helpers.property(1));
    engine_ = std::move(engine);
    return true;
}

void TScriptRunner::DropEngine() {
    // The engine's values go before the engine.
    compiled_.clear();
    call_.reset();
    compile_.reset();
    restore_.reset();
    engine_.reset();
}

TScriptRunner::TCallOutcome TScriptRunner::Call(const QString& parameterName, const QString& body,
                                                const std::function<QJSValue(QJSEngine&)>& argument,
                                                QVariant& result, QString& errorText) {
    result = QVariant();
    if (!EnsureEngine(errorText))
        return TCallOutcome::Failed;
    auto found = compiled_.constFind(body);
    if (found == compiled_.constEnd()) {
        if (compiled_.size() >= kMaxCompiled)
            compiled_.clear();
        // Only parses: none of the script runs here. A body that would close the
        // function early does not compile. What does not compile keeps its error.
        const QJSValue function = compile_->call({QJSValue(parameterName), QJSValue(body)});
        found = compiled_.insert(body, TCompiledBody{function, !BodyLeavesNoState(body, parameterName)});
    }
    if (!found->Function.isCallable()) {
        errorText = CallErrorText(body, found->Function.property(0));
        return TCallOutcome::NotRun;
    }
    const QJSValue function = found->Function;
    const bool mayLeaveState = found->MayLeaveState;

    TScriptWatchdog& watchdog = TScriptWatchdog::Instance();
    const quint64 ticket = watchdog.Arm(engine_.get(), timeoutMs_);
    bool returned = false;
    bool clean = false;
    QString thrownText;
    {
        const QJSValue outcome = call_->call({function, argument(*engine_)});
        returned = outcome.isArray() && !outcome.property(1).toBool();
        if (returned)
            result = outcome.property(0).toVariant();
        else
            thrownText = CallErrorText(body, outcome.property(0));
        // Checking every built-in after each run costs more than a short calculation.
        if (mayLeaveState) {
            const QJSValue restored = restore_->call();
            clean = restored.isBool() && restored.toBool();
        } else {
            clean = true;
        }
    }
    const bool timedOut = watchdog.Disarm(ticket);
    if (timedOut || !clean)
        DropEngine();
    if (timedOut) {
        result = QVariant();
        errorText = ErrorText(QString(), QString(), QStringList(), true);
        return TCallOutcome::Failed;
    }
    if (!returned) {
        result = QVariant();
        errorText = thrownText;
        return TCallOutcome::NotRun;
    }
    return TCallOutcome::Done;
}

QString TScriptRunner::CallErrorText(const QString& body, const QJSValue& error) const {
    QString sourceLine;
    const int line = error.property(QStringLiteral("lineNumber")).toInt() - kCallBodyFirstLine + 1;
    const QStringList lines = body.split(QLatin1Char('\n'));
    if (line >= 1 && line <= lines.size())
        sourceLine = lines[line - 1].trimmed();
    return sourceLine + QLatin1Char(' ') + error.toString() + QStringLiteral("\r\n\n");
}

bool TScriptRunner::Run(const QString& code, const QString& functionName, QVariant& result,
                        QString& errorText) {
    result = QVariant();
    if (!EnsureEngine(errorText))
        return false;

    // The first line stays line 1 of the code, so error lines point into the code.
    const QString program = QStringLiteral("(function(){") + code + QStringLiteral("\nreturn ") +
                            functionName + QStringLiteral("();\n})()");

    TScriptWatchdog& watchdog = TScriptWatchdog::Instance();
    const quint64 ticket = watchdog.Arm(engine_.get(), timeoutMs_);
    QStringList stack;
    bool thrown = false;
    bool clean = false;
    QVariant returned;
    QString description;
    {
        // The engine's values go before the engine may be dropped below.
        const QJSValue value = engine_->evaluate(program, QString(), 1, &stack);
        // A thrown value that is no Error object shows only in the stack trace.
        thrown = value.isError() || !stack.isEmpty();
        if (thrown)
            description = value.toString();
        else
            returned = value.toVariant();
        const QJSValue restored = restore_->call();
        clean = restored.isBool() && restored.toBool();
    }
    const bool timedOut = watchdog.Disarm(ticket);

    if (!thrown && !timedOut)
        result = returned;
    if (thrown || timedOut)
        errorText = ErrorText(code, description, stack, timedOut);
    if (timedOut || !clean)
        DropEngine();
    return !thrown && !timedOut;
}

QString TScriptRunner::ErrorText(const QString& code, QString description, const QStringList& stack,
                                 bool timedOut) const {
    QString sourceLine;
    if (timedOut) {
        description = QStringLiteral("Script interrupted: it ran longer than %1 ms").arg(timeoutMs_);
    } else {
        // Stack entries read "function:line:column:file", innermost first.
        const int line = stack.isEmpty() ? 0 : stack.first().section(QLatin1Char(':'), 1, 1).toInt();
        const QStringList lines = code.split(QLatin1Char('\n'));
        if (line >= 1 && line <= lines.size())
            sourceLine = lines[line - 1].trimmed();
    }
    return sourceLine + QLatin1Char(' ') + description + QStringLiteral("\r\n\n");
}

bool BodyLeavesNoState(const QString& body, const QString& parameterName) {
    static const QSet<QString> kHarmlessNames = {
        QStringLiteral("return"), QStringLiteral("function"), QStringLiteral("CalculateValue"),
        QStringLiteral("if"), QStringLiteral("else"), QStringLiteral("typeof"), QStringLiteral("true"),
        QStringLiteral("false"), QStringLiteral("null"), QStringLiteral("undefined"), QStringLiteral("NaN"),
        QStringLiteral("Infinity"), QStringLiteral("isNaN"), QStringLiteral("isFinite"), QStringLiteral("Math"),
        QStringLiteral("length"), QStringLiteral("abs"), QStringLiteral("min"), QStringLiteral("max"),
        QStringLiteral("sqrt"), QStringLiteral("cbrt"), QStringLiteral("pow"), QStringLiteral("floor"),
        QStringLiteral("ceil"), QStringLiteral("round"), QStringLiteral("trunc"), QStringLiteral("sign"),
        QStringLiteral("exp"), QStringLiteral("log"), QStringLiteral("log10"), QStringLiteral("log2"),
        QStringLiteral("sin"), QStringLiteral("cos"), QStringLiteral("tan"), QStringLiteral("asin"),
        QStringLiteral("acos"), QStringLiteral("atan"), QStringLiteral("atan2"), QStringLiteral("hypot"),
        QStringLiteral("PI"), QStringLiteral("E"), QStringLiteral("LN2"), QStringLiteral("LN10"),
        QStringLiteral("SQRT2")};
    const auto isNamePart = [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
               c == u'$';
    };
    const qsizetype size = body.size();
    for (qsizetype i = 0; i < size;) {
        const char16_t c = body[i].unicode();
        const char16_t before = i > 0 ? body[i - 1].unicode() : u' ';
        const char16_t after = i + 1 < size ? body[i + 1].unicode() : u' ';
        if (c >= 0x80 || c == u'\'' || c == u'"' || c == u'`' || c == u'\\') {
            return false;
        }
        if ((c == u'+' || c == u'-') && after == c) {
            return false;
        }
        if (c == u'[') {
            // Only a whole number inside: a key computed from texts could name any property
            // ("constructor" spelled from the letters of typeof's answers).
            qsizetype j = i + 1;
            while (j < size && body[j] == u' ') {
                ++j;
            }
            const qsizetype digits = j;
            while (j < size && body[j] >= u'0' && body[j] <= u'9') {
                ++j;
            }
            const bool number = j > digits;
            while (j < size && body[j] == u' ') {
                ++j;
            }
            if (!number || j >= size || body[j] != u']') {
                return false;
            }
            i = j + 1;
            continue;
        }
        if (c == u'=') {
            // Only ==, ===, !=, !==, <= and >= (not <<= or >>=).
            const char16_t twoBefore = i > 1 ? body[i - 2].unicode() : u' ';
            const bool comparison = before == u'=' || after == u'=' || before == u'!' ||
                                    ((before == u'<' || before == u'>') && twoBefore != before);
            if (!comparison) {
                return false;
            }
        }
        if (c >= u'0' && c <= u'9') {
            // A number, with its exponent or hexadecimal digits. What follows a second dot
            // or a letter after the dot is a property name ("0..constructor"), not a digit.
            const qsizetype start = i;
            while (i < size && (isNamePart(body[i].unicode()) || body[i] == u'.')) {
                ++i;
            }
            static const QRegularExpression kNumberLiteral(QRegularExpression::anchoredPattern(QStringLiteral(
                "0[xX][0-9a-fA-F_]+|0[oO][0-7_]+|0[bB][01_]+|[0-9][0-9_]*(\\.[0-9_]*)?([eE][0-9_]*)?")));
            if (!kNumberLiteral.match(body.mid(start, i - start)).hasMatch()) {
                return false;
            }
            continue;
        }
        if (isNamePart(c)) {
            const qsizetype start = i;
            while (i < size && isNamePart(body[i].unicode())) {
                ++i;
            }
            const QString name = body.mid(start, i - start);
            if (name != parameterName && !kHarmlessNames.contains(name)) {
                return false;
            }
            continue;
        }
        ++i;
    }
    return true;
}

bool ScriptResultAsNumber(const QVariant& result, double& number) {
    switch (result.typeId()) {
        case QMetaType::Short:
        case QMetaType::Int:
        case QMetaType::Float:
        case QMetaType::Double:
            break;
        default:
            return false;
    }
    const double value = result.toDouble();
    if (std::isnan(value))
        return false;
    number = value;
    return true;
}
