#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QTemporaryFile>
#include <memory>

// The CSV text of one dataset, which the document carries after the dataset's rows:
// kept in memory while small and moved to a temporary file once it grows, so a long
// report does not hold its rows twice in memory.
class TCsvSpool {
public:
    explicit TCsvSpool(qint64 memoryLimit = 256 * 1024);

    QByteArray& Buffer() { return buffer_; }
    // Moves the buffer to the temporary file once it passed the memory limit; false
    // when the file cannot be written.
    bool Spill();
    // Writes everything collected to `out` and starts empty again.
    bool CopyTo(QIODevice& out);
    const QString& ErrorString() const { return error_; }

private:
    qint64 memoryLimit_;
    QByteArray buffer_;
    std::unique_ptr<QTemporaryFile> file_;
    QString error_;
};
