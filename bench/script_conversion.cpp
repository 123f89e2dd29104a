// Cost of one conversion script run on the thread's reused engine, against building a
// new engine for each value.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJSEngine>

#include "datastore/values/script_runner.h"
#include "platform/process.h"

namespace {

// Compares two ways of running the same small script, which computes 12.5 * 2 + 1 = 26. One
// benchmark passes the code and function name to the thread's runner on each iteration; the other
// creates an engine, evaluates the code and calls the function this defines as a global property.
// The Qt application is created before either benchmark runs.
const QString kCode = QStringLiteral(
    "var dDeviceValue=12.500000;\r\nvar dFactor=2.000000;\r\nvar dOffset=1.000000;\r\n\n"
    "function ConvertValue()\r\n{\r\nreturn (dDeviceValue * dFactor) + dOffset;\r\n}\r\n");

void ReusedEngine(benchmark::State& state) {
    TScriptRunner& runner = TScriptRunner::OfThisThread();
    QVariant result;
    QString error;
    for (auto _ : state) {
        if (!runner.Run(kCode, QStringLiteral("ConvertValue"), result, error))
            state.SkipWithError("script failed");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(ReusedEngine);

void NewEngineEachValue(benchmark::State& state) {
    for (auto _ : state) {
        // Declared inside the loop, so creating and destroying the engine are part of each
        // measured iteration.
        QJSEngine engine;
        engine.evaluate(kCode);
        QJSValue result = engine.globalObject().property(QStringLiteral("ConvertValue")).call();
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(NewEngineEachValue);

}  // namespace

int main(int argc, char** argv) {
    qorv::platform::UseCachedTimeZone();
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
