// JSON import time against the number of samples: 10k, 20k and 40k samples of four
// channels. Linear reading keeps the time per sample flat; the baseline beside it is a
// plain pass over the same text (counting its braces).
//
//   bench/json_import
#include <QElapsedTimer>
#include <QStringList>
#include <cstdio>

#include "collector/core/json_import.h"

namespace {

QStringList Document(int samples) {
    QStringList lines;
    lines << QStringLiteral("{\"device\":{\"name\":\"Bench\",\"sn\":\"1\"},");
    lines << QStringLiteral(
        "\"channels\":[{\"code\":\"A\",\"name\":\"a\"},{\"code\":\"B\"},{\"code\":\"C\"},{\"code\":\"D\"}],");
    lines << QStringLiteral("\"data\":[");
    for (int i = 0; i < samples; ++i) {
        const QString time =
            QStringLiteral("2401%1%2%3").arg(10 + i / 3600 % 18).arg(10 + i / 60 % 14).arg(10 + i % 50);
        lines << QStringLiteral("{\"$ts\":%1,\"A\":%2,\"B\":1.5,\"C\":-2,\"D\":7}%3")
                     .arg(time + QStringLiteral("00"))
                     .arg(i % 100)
                     .arg(i + 1 < samples ? QStringLiteral(",") : QString());
    }
    lines << QStringLiteral("]}");
    return lines;
}

}  // namespace

int main() {
    std::printf("%8s %12s %14s %16s\n", "samples", "import ms", "us per sample", "plain pass ms");
    for (const int samples : {10000, 20000, 40000}) {
        const QStringList lines = Document(samples);
        QElapsedTimer clock;
        clock.start();
        const TImportOutcome outcome =
            ParseJsonDocument(lines, QStringLiteral("1"), QStringLiteral("Bench"), 0, 45000);
        const qint64 import = clock.elapsed();

        clock.start();
        const QByteArray text = lines.join(QStringLiteral("\r\n")).toUtf8();
        qsizetype braces = 0;
        for (const char c : text) {
            braces += c == '{';
        }
        const qint64 plain = clock.elapsed();
        std::printf("%8d %12lld %14.2f %16lld   (%zu records, %lld braces)\n", samples,
                    static_cast<long long>(import), 1000.0 * import / samples, static_cast<long long>(plain),
                    outcome.Batch.size(), static_cast<long long>(braces));
    }
    return 0;
}
