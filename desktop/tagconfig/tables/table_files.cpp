/*
 * Moves table text between files and lists of lines, and asks the user for the paths. The import
 * side runs from the file dialog through the size checks to the line splitter, with failures shown
 * on the way. The export side is split in two: the caller first asks for a path, then passes it to
 * SaveTableFile with the lines. Number fields are converted one at a time by a separate pair of
 * functions that ignore the user's locale.
 */
#include "desktop/tagconfig/tables/table_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <charconv>

#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/tagconfig/common/start_folders.h"

namespace {

const QString kTableFileFilter = QStringLiteral("Text Files (*.txt)");

QString CannotOpenTableFileText(const QString& path, const QString& reason) {
    return QStringLiteral("Cannot open file \"%1\". %2").arg(QDir::toNativeSeparators(path), reason);
}

}  // namespace

// `lines` is assigned only after every check has passed, so a false result leaves the caller's
// list as it was.
bool ReadTableFileLines(const QString& path, QStringList* lines, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = CannotOpenTableFileText(path, file.errorString());
        return false;
    }
    if (file.size() > kTableFileLimit) {
        *error = CannotOpenTableFileText(
            path, QStringLiteral("The file is larger than %1 bytes.").arg(kTableFileLimit));
        return false;
    }
    // One byte more than the limit is requested because the size reported above may be too low,
    // for example when the file grows meanwhile. Getting that extra byte proves the file too
    // large.
    const QByteArray data = file.read(kTableFileLimit + 1);
    if (data.size() > kTableFileLimit) {
        *error = CannotOpenTableFileText(
            path, QStringLiteral("The file is larger than %1 bytes.").arg(kTableFileLimit));
        return false;
    }
    *lines = SplitTextLines(QString::fromUtf8(data));
    // "a\r\nb\r\n" splits into "a", "b" and "", and the last one is dropped. Only one is removed,
    // so a blank line before it stays, and an empty file gives an empty list.
    if (!lines->isEmpty() && lines->last().isEmpty()) {
        lines->removeLast();  // the break that ends the last line
    }
    return true;
}

QStringList SplitTextLines(const QString& text) {
    // CR LF must come first in the pattern: with CR ahead of it, "a\r\nb" would yield an extra
    // empty line between "a" and "b".
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    return text.split(lineBreak);
}

bool WriteTableFileLines(const QString& path, const QStringList& lines, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("Cannot create file \"%1\". %2")
                     .arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    // The results of the writes need no check here, since QSaveFile remembers a write error and
    // commit() then fails, leaving an existing file at the path untouched.
    for (const QString& line : lines) {
        file.write(line.toUtf8());
        file.write("\r\n");
    }
    if (!file.commit()) {
        *error = QStringLiteral("Cannot create file \"%1\". %2")
                     .arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    return true;
}

// 1.5 becomes "1.500000" and 0.1234567 becomes "0.123457", so digits past the sixth decimal do not
// survive an export and import.
QString TableFileNumber(double value) {
    return QString::asprintf("%lf", value);
}

// " +2.5x" reads 2.5: the blank and the plus are skipped here, and from_chars stops at the x.
double ReadTableFileNumber(const QString& field) {
    QByteArray text = field.toLatin1();
    qsizetype start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) {
        ++start;
    }
    if (start < text.size() && text[start] == '+') {
        ++start;  // from_chars takes a minus only
    }
    double value = 0;
    const auto [end, failure] =
        std::from_chars(text.constData() + start, text.constData() + text.size(), value);
    (void)end;
    // A number out of double's range, such as "1e999", also counts as a failure and reads 0.
    return failure == std::errc() ? value : 0;
}

QString AskTableImportFile(QWidget* parent, const QString& folderKey) {
    const QString key = folderKey + QStringLiteral("import");
    const QString chosen = Prompt().OpenFileName(parent, QStringLiteral("Import Table From ..."),
                                                 kTableFileFilter, StartFolder(key));
    RememberStartFolder(key, chosen);
    return chosen;
}

QString AskTableExportFile(QWidget* parent, const QString& folderKey) {
    const QString key = folderKey + QStringLiteral("export");
    QString chosen = Prompt().SaveFileName(parent, QStringLiteral("Export Table As ..."), kTableFileFilter,
                                           StartFolder(key));
    // "names" becomes "names.txt", while "names.csv" keeps its own extension. The empty path of a
    // cancelled dialog must stay empty, as callers recognise a cancel by it.
    if (!chosen.isEmpty() && QFileInfo(chosen).suffix().isEmpty()) {
        chosen += QStringLiteral(".txt");
    }
    RememberStartFolder(key, chosen);
    return chosen;
}

bool ImportTableFile(QWidget* parent, const QString& folderKey, QStringList* lines) {
    const QString file = AskTableImportFile(parent, folderKey);
    if (file.isEmpty()) {
        return false;
    }
    QString error;
    if (!ReadTableFileLines(file, lines, &error)) {
        Prompt().ShowError(parent, error);
        return false;
    }
    return true;
}

void SaveTableFile(QWidget* parent, const QString& path, const QStringList& lines) {
    QString error;
    if (!WriteTableFileLines(path, lines, &error)) {
        Prompt().ShowError(parent, error);
    }
}
