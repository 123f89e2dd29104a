#pragma once

// What the web server's benchmarks share: a private folder with the registry and the web
// root, a small static file, and the figures of a phase of client requests.
// Header-only.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <vector>

#include "datastore/common/program_names.h"

namespace bench {

// A temporary folder holding "config" (the registry, QORV_CONFIG_DIR) and "webdata".
struct WebBenchFolder {
    WebBenchFolder() {
        qputenv("QORV_CONFIG_DIR", (folder.path() + "/config").toLocal8Bit());
        QDir().mkpath(folder.path() + "/config");
        QDir().mkpath(folder.path() + "/webdata");
        InitRegistryAndServiceNames();
    }
    QString Path() const { return folder.path(); }
    QString WebData() const { return folder.path() + "/webdata"; }
    // A file of `size` bytes in the web root.
    void WriteWebFile(const QString& name, int size) const {
        QFile file(WebData() + "/" + name);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(size, 'x'));
    }

    QTemporaryDir folder;
};

struct WebFigures {
    double requestsPerSecond = 0;
    double p99Ms = 0;
    long failures = 0;
};

// The figures of a phase from each client's latencies (ms).
inline WebFigures FiguresOf(const std::vector<std::vector<double>>& latencies, double seconds, long failures) {
    std::vector<double> all;
    for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    WebFigures f;
    f.requestsPerSecond = all.size() / seconds;
    f.p99Ms = all.empty() ? 0 : all[std::min(all.size() - 1, static_cast<size_t>(all.size() * 0.99))];
    f.failures = failures;
    return f;
}

}  // namespace bench
