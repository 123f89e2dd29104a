/*
 * Tests how JavaScript text is run through TScriptRunner: the value that comes back, the text of
 * an error, the time limit, and that nothing one script does is seen by the next. Run takes a
 * complete source and the name of a function in it; Call takes a parameter name, a bare body and a
 * function that builds the argument. Many tests send several scripts through one runner on
 * purpose, because what the first leaves behind shows only in a later one. The helpers
 * ScriptResultAsNumber and BodyLeavesNoState are tested directly.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QJSEngine>
#include <QJSValue>
#include <thread>

#include "datastore/values/script_runner.h"

namespace {

// The body starts on a line of its own, so an error that quotes the source line quotes the body
// without the function header. A body may also close Main itself and open another function, which
// the final brace then ends.
QString Code(const QString& body) {
    return QStringLiteral("function Main()\r\n{\r\n") + body + QStringLiteral("\r\n}\r\n");
}

struct TRun {
    bool ok;
    QVariant result;
    QString error;
};

// The name passed to Run must be that of the function written by Code.
TRun RunBody(TScriptRunner& runner, const QString& body) {
    TRun run;
    run.ok = runner.Run(Code(body), QStringLiteral("Main"), run.result, run.error);
    return run;
}

TEST(ScriptRunner, ReturnsWhatTheFunctionReturned) {
    TScriptRunner runner;
    // The last body returns nothing; its undefined result is expected as an invalid QVariant, and
    // the run still counts as successful.
    struct {
        const char* body;
        QVariant expected;
    } cases[] = {
        {"return 6 * 7;", QVariant(42)},
        {"return 2.5;", QVariant(2.5)},
        {"return 'abc';", QVariant(QStringLiteral("abc"))},
        {"return true;", QVariant(true)},
        {"var x = 1;", QVariant()},
    };
    for (const auto& c : cases) {
        const TRun run = RunBody(runner, QString::fromLatin1(c.body));
        EXPECT_TRUE(run.ok) << c.body << qPrintable(run.error);
        EXPECT_EQ(run.result, c.expected) << c.body;
    }
}

TEST(ScriptRunner, OnlyNumbersOfTheAcceptedKindsCountAsNumbers) {
    // The start value -1 is none of the accepted results. It is set again before the refusals, so
    // the last expectation shows that a refused value leaves the output untouched. The text "12"
    // and true are refused although QVariant itself could convert them to numbers.
    double number = -1;
    EXPECT_TRUE(ScriptResultAsNumber(QVariant(42), number));
    EXPECT_EQ(number, 42);
    EXPECT_TRUE(ScriptResultAsNumber(QVariant(2.5f), number));
    EXPECT_EQ(number, 2.5);
    EXPECT_TRUE(ScriptResultAsNumber(QVariant(short(-3)), number));
    EXPECT_EQ(number, -3);
    number = -1;
    EXPECT_FALSE(ScriptResultAsNumber(QVariant(qQNaN()), number));
    EXPECT_FALSE(ScriptResultAsNumber(QVariant(QStringLiteral("12")), number));
    EXPECT_FALSE(ScriptResultAsNumber(QVariant(true), number));
    EXPECT_FALSE(ScriptResultAsNumber(QVariant(QDateTime::currentDateTime()), number));
    EXPECT_FALSE(ScriptResultAsNumber(QVariant(), number));
    EXPECT_EQ(number, -1);
}

TEST(ScriptRunner, ErrorsGiveTheSourceLineAndTheDescription) {
    TScriptRunner runner;
    // An error text is the failing source line, a blank, the error with its description, and a
    // fixed line ending. For the syntax error only start and end are compared, since the wording
    // between them is the engine's own.
    TRun run = RunBody(runner, QStringLiteral("return (1 + ;"));
    EXPECT_FALSE(run.ok);
    EXPECT_TRUE(run.error.startsWith(QStringLiteral("return (1 + ; SyntaxError: "))) << qPrintable(run.error);
    EXPECT_TRUE(run.error.endsWith(QStringLiteral("\r\n\n"))) << qPrintable(run.error);

    // The fault is on the second line of the body, so the text must quote that line and not the
    // first.
    run = RunBody(runner, QStringLiteral("var a = 1;\r\nreturn missing + a;"));
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.error, QStringLiteral("return missing + a; ReferenceError: missing is not defined\r\n\n"));

    // A thrown value that is no Error object is an error too.
    run = RunBody(runner, QStringLiteral("throw 'bad input';"));
    EXPECT_FALSE(run.ok);
    EXPECT_TRUE(run.error.contains(QStringLiteral("bad input"))) << qPrintable(run.error);
    EXPECT_FALSE(run.result.isValid());
}

TEST(ScriptRunner, EndlessScriptIsInterruptedAndTheRunnerGoesOn) {
    TScriptRunner runner;
    runner.SetTimeout(300);
    // Catching cannot keep the script alive.
    TRun run = RunBody(runner, QStringLiteral("while (true) { try { for (;;) {} } catch (e) {} }"));
    EXPECT_FALSE(run.ok);
    // The text begins with a blank because an interruption quotes no source line; the part before
    // the blank is empty.
    EXPECT_EQ(run.error, QStringLiteral(" Script interrupted: it ran longer than 300 ms\r\n\n"));

    // Uses the same runner, so an interruption that stayed in force would make this script fail as
    // well.
    run = RunBody(runner, QStringLiteral("return 5;"));
    EXPECT_TRUE(run.ok) << qPrintable(run.error);
    EXPECT_EQ(run.result, QVariant(5));
}

// The first body closes Main early, declares leftOver at the top level and opens helper, whose end
// is the brace added by Code. In this way the script also leaves a global variable and a global
// function behind.
TEST(ScriptRunner, NothingOfOneRunReachesTheNext) {
    TScriptRunner runner;
    // Variables, functions, implicit globals, changed and added built-ins, the last
    // regular expression match.
    const TRun first =
        RunBody(runner, QStringLiteral("implicitGlobal = 1; this.viaThis = 2; /a(b)/.exec('ab');\r\n"
                                       "Math.extra = 3; Math.floor = function () { return -1; };\r\n"
                                       "Array.prototype.sum = function () { return 0; };\r\n"
                                       "Object.keys = null; parseInt = null;\r\n"
                                       "return 1;\r\n}\r\nvar leftOver = 4;\r\nfunction helper() {"));
    ASSERT_TRUE(first.ok) << qPrintable(first.error);

    const TRun second = RunBody(
        runner, QStringLiteral("return [typeof implicitGlobal, typeof viaThis, typeof Math.extra,\r\n"
                               " Math.floor(2.5), typeof [].sum, typeof Object.keys, parseInt('7'),\r\n"
                               " typeof leftOver, typeof helper, RegExp.lastMatch + RegExp['$1'] + RegExp.input]"
                               ".join(',');"));
    ASSERT_TRUE(second.ok) << qPrintable(second.error);
    // Each item answers one change of the first run: Math.floor(2.5) is 2 again and not -1,
    // Object.keys is a function and parseInt gives 7. The last item joins three texts of the last
    // regular expression match; all are empty, hence the comma at the end.
    EXPECT_EQ(second.result.toString(),
              QStringLiteral("undefined,undefined,undefined,2,undefined,function,7,undefined,undefined,"));
}

TEST(ScriptRunner, StateThatCannotBeUndoneGetsAFreshEngine) {
    TScriptRunner runner;
    // A property defined this way is not configurable and cannot be deleted, and a frozen object
    // cannot be thawed. Putting the old values back is therefore impossible for either change.
    ASSERT_TRUE(RunBody(runner, QStringLiteral("Object.defineProperty(this, 'stuck', {value: 1});\r\n"
                                               "Object.freeze(Math); return 1;"))
                    .ok);
    const TRun second =
        RunBody(runner, QStringLiteral("Math.extra = 1; return typeof stuck + ',' + Math.extra;"));
    ASSERT_TRUE(second.ok) << qPrintable(second.error);
    // The 1 shows that Math accepts properties again. On a frozen Math the assignment would be
    // ignored and the second part would be undefined too.
    EXPECT_EQ(second.result.toString(), QStringLiteral("undefined,1"));
}

// The quick form: compiled once, called with a value; a body that fails says why.
TEST(ScriptRunner, CallRunsACompiledBodyAndLeavesFailuresToRun) {
    TScriptRunner runner;
    const auto call = [&runner](const char* body, QVariant& result, QString& error) {
        return runner.Call(QStringLiteral("x"), QString::fromLatin1(body),
                           [](QJSEngine& engine) {
                               // The argument is x = [6, 7]. It is built inside the engine handed
                               // in, because a QJSValue object belongs to the engine that made it.
                               QJSValue array = engine.newArray(2);
                               array.setProperty(0, 6);
                               array.setProperty(1, 7);
                               return array;
                           },
                           result, error);
    };
    using O = TScriptRunner::TCallOutcome;
    // The order of the rows matters, as all run on one runner. A row that changes something is
    // followed by one that looks for the change, and a repeated row meets the compilation kept
    // from the row before. The row with setPrototypeOf takes away the prototype of Math; the next
    // one finds hasOwnProperty there only if it was put back.
    struct {
        const char* body;
        O outcome;
        QVariant result;
        const char* error;  // how the error text begins and ends, "" when none
    } cases[] = {
        {"return x[0] * x[1];", O::Done, QVariant(42), ""},
        {"return x[0] * x[1];", O::Done, QVariant(42), ""},  // the kept compilation
        {"Math.extra = 1; leaked = 2; x.push(1); return x.length;", O::Done, QVariant(3), ""},
        {"return typeof Math.extra + ',' + typeof leaked;", O::Done, QVariant(QStringLiteral("undefined,undefined")), ""},
        {"return;", O::Done, QVariant(), ""},
        {"return (1 + ;", O::NotRun, QVariant(), "SyntaxError"},
        {"return (1 + ;", O::NotRun, QVariant(), "SyntaxError"},  // the kept failed compilation
        {"var a = 1;\nreturn missing;", O::NotRun, QVariant(), "return missing; ReferenceError"},
        {"throw 'bad input';", O::NotRun, QVariant(), "bad input"},
        // Closing the function early does not compile, so nothing of it runs.
        {"}); Math.escaped = 1; (function () {", O::NotRun, QVariant(), "SyntaxError"},
        {"return typeof Math.escaped;", O::Done, QVariant(QStringLiteral("undefined")), ""},
        // Property names after a number literal's dot are names too.
        {"return 0..constructor.prototype.__proto__.constructor.setPrototypeOf(Math, null) ? 1 : 0;", O::Done,
         QVariant(1), ""},
        {"return typeof Math.hasOwnProperty;", O::Done, QVariant(QStringLiteral("function")), ""},
    };
    for (const auto& c : cases) {
        // Filled beforehand so that a result left untouched is noticed: a body that did not run
        // must give an invalid value, not the old one.
        QVariant result = QStringLiteral("stale");
        QString error;
        EXPECT_EQ(call(c.body, result, error), c.outcome) << c.body << qPrintable(error);
        EXPECT_EQ(result, c.result) << c.body;
        if (*c.error) {
            EXPECT_TRUE(error.contains(QString::fromLatin1(c.error))) << c.body << " gave " << qPrintable(error);
            EXPECT_TRUE(error.endsWith(QStringLiteral("\r\n\n"))) << c.body;
        }
    }

    runner.SetTimeout(300);
    QVariant result;
    QString error;
    // Running out of time gives Failed, whereas the syntax errors, the unknown name and the thrown
    // text above give NotRun.
    EXPECT_EQ(call("for (;;) {}", result, error), O::Failed);
    EXPECT_EQ(error, QStringLiteral(" Script interrupted: it ran longer than 300 ms\r\n\n"));
    // After the interruption the runner still works and x is built anew, so x[1] is 7.
    EXPECT_EQ(call("return x[1];", result, error), O::Done) << qPrintable(error);
    EXPECT_EQ(result, QVariant(7));
}

// Bodies run without the restore must be unable to change what the next run sees.
TEST(ScriptRunner, OnlyBodiesThatAssignAndNameNothingOutsideSkipTheRestore) {
    // The answer is a cautious one: bodies such as "return [1, 2];" change nothing and still get
    // false. Comparisons like <=, !== and >= must not be taken for assignments, while <<= is one.
    // In 1.5e3 or "2." the dot belongs to the number, but in "0..constructor" the second dot reads
    // a property, and so does the one after 0x1F.
    struct {
        const char* body;
        bool leavesNoState;
    } cases[] = {
        {"return x[0][2] + x[1][2];", true},
        {"function CalculateValue()\r\n{ return Math.max(x[0][2], 1e3) >= 0x10 ? x.length : -x[1][2]; }", true},
        {"if (x[0][2] <= 1 && x[1][2] !== 2) return Math.PI; else return x[0][2] == 3;", true},
        {"y = 1; return 1;", false},
        {"x[0] = 1; return 1;", false},
        {"return x[0][2]++;", false},
        {"return x[0][2] += 1;", false},
        {"return x[0][2] <<= 1;", false},
        {"return x.constructor.constructor('return this')();", false},
        {"return x[0]['constructor'];", false},
        {"return x[ 1 ][0] * 2;", true},
        {"return x[0][(typeof x)[5] + (typeof x)[1]];", false},
        {"return [1, 2];", false},
        {"return this;", false},
        {"return Math.random();", false},
        {"var a = 1; return a;", false},
        {"return `${x}`;", false},
        {"return x\\u002e length;", false},
        {"return 1.5e3 + .25 + 2. + 0x1F + 1e-3 + 1_000;", true},
        {"return 0..constructor.prototype.__proto__.constructor.freeze(Math);", false},
        {"return 1.5.constructor;", false},
        {"return 1e3.constructor;", false},
        {"return .5.constructor;", false},
        {"return 0x1F.constructor;", false},
    };
    for (const auto& c : cases) {
        // The second argument is the name of the parameter, the one variable these bodies may
        // read.
        EXPECT_EQ(BodyLeavesNoState(QString::fromLatin1(c.body), QStringLiteral("x")), c.leavesNoState) << c.body;
    }
}

TEST(ScriptRunner, EachThreadHasItsOwnRunner) {
    // Asking twice on one thread must give the same runner, otherwise the comparison with the
    // worker's runner would prove nothing.
    TScriptRunner* mainRunner = &TScriptRunner::OfThisThread();
    EXPECT_EQ(mainRunner, &TScriptRunner::OfThisThread());
    TRun inThread;
    TScriptRunner* threadRunner = nullptr;
    std::thread worker([&] {
        threadRunner = &TScriptRunner::OfThisThread();
        inThread = RunBody(*threadRunner, QStringLiteral("return 3;"));
    });
    // The worker writes to variables of this function, so they may be read only after the join.
    worker.join();
    // The worker's pointer is only compared and not followed, because the thread it belongs to has
    // already ended.
    EXPECT_NE(threadRunner, mainRunner);
    EXPECT_TRUE(inThread.ok) << qPrintable(inThread.error);
    EXPECT_EQ(inThread.result, QVariant(3));
    EXPECT_TRUE(RunBody(*mainRunner, QStringLiteral("return 1;")).ok);
}

}  // namespace
