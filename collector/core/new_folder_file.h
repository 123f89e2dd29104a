#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <functional>
#include <memory>

class QTemporaryFile;

// Files handed to whoever reads a folder (the import folder, the rejected folder) appear
// whole and never replace a file that is already there: a second file that wants a taken
// name gets a free one, so that nothing acknowledged to its sender is overwritten.

// A file written bit by bit under a hidden temporary name in its folder (a dot name that
// no folder scan takes), then placed under the first free name. Until it is placed it
// belongs to its writer alone; one that is never placed is removed with the object, so
// a connection that ends early leaves nothing behind.
class TNewFolderFile {
public:
    explicit TNewFolderFile(QString folder);
    ~TNewFolderFile();
    TNewFolderFile(const TNewFolderFile&) = delete;
    TNewFolderFile& operator=(const TNewFolderFile&) = delete;

    // Creates the temporary file; false with `error` when the folder takes no file.
    bool Open(QString* error);
    // Where to write; valid after Open.
    QFile& Device();
    // Flushes the file to disk and links it under the first of `nameFor(0)`,
    // `nameFor(1)`, ... that is free (at most kMostNames tries). Returns the placed
    // file's path; empty on failure, with `error`.
    QString Place(const std::function<QString(int attempt)>& nameFor, QString* error);
    // Flushes the file to disk and renames it over `path` in the same folder, for files
    // that are meant to be replaced (a logger's configuration file). False with `error`.
    bool Replace(const QString& path, QString* error);

    static constexpr int kMostNames = 1000;

private:
    bool Flush(QString* error);

    QString folder_;
    std::unique_ptr<QTemporaryFile> file_;
};

// The content as a new file under the first free name of `nameFor` (see Place).
QString WriteUnderFreeName(const QString& folder, const std::function<QString(int attempt)>& nameFor,
                           const QByteArray& content, QString* error);

// The stamp with a number after its fraction: "240101_120000.5" and 12 give
// "240101_120000.50012", a stamp without fraction gets ".000" first. It reads as the
// same time, yet names a file of its own.
QString NumberedTimeStamp(const QString& stamp, int number);
// The import file name with the time before its extension numbered as above
// ("A_B_1_240101_120000.txt", 1 gives "A_B_1_240101_120000.0001.txt"); 0 gives the
// name itself.
QString NumberedImportFileName(const QString& fileName, int number);
// The content as a new import file named `fileName`, or numbered when that is taken.
QString WriteNewImportFile(const QString& folder, const QString& fileName, const QByteArray& content,
                           QString* error);
