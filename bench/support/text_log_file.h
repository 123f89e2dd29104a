#pragma once

// A large import file for the collector's benchmarks. Header-only.

#include <QFile>
#include <QString>
#include <cstdio>

namespace bench {

// A text log of two channels, one data line per minute, of at least `bytes` bytes.
inline void WriteTextLog(const QString& path, qint64 bytes) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("T;1;2\r\nN;Level;Temperature\r\nU;m;C\r\nC;LVL;TMP\r\n");
    char line[96];
    for (qint64 minute = 0; file.size() < bytes; ++minute) {
        const qint64 day = minute / 1440;
        const int length = std::snprintf(line, sizeof line,
                                         "D;%02lld/%02lld/%02lld %02lld:%02lld:00;1;%lld.25;0;2;%lld.5;0\r\n",
                                         10 + day / 365 % 80, 1 + day / 28 % 12, 1 + day % 28,
                                         minute / 60 % 24, minute % 60, minute % 1000, minute % 40);
        file.write(line, length);
    }
}

}  // namespace bench
