#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The text files of the conversion and name table editors: a header line that import
// skips, fields separated by ";", numbers written as "%lf" (six decimals, a point) and
// lines ended by CR LF. Import also takes lines ended by LF or CR alone.

// The file's lines; false with the reason in `error` when it cannot be read or is larger
// than kTableFileLimit (a table file is small; a larger one is not a table).
bool ReadTableFileLines(const QString& path, QStringList* lines, QString* error);
// Writes the lines, each ended by CR LF, under a temporary name renamed into place.
bool WriteTableFileLines(const QString& path, const QStringList& lines, QString* error);

// The text's lines, split at CR LF, LF or CR.
QStringList SplitTextLines(const QString& text);

inline constexpr qint64 kTableFileLimit = 4 * 1024 * 1024;

// A number as the file holds it: "%lf".
QString TableFileNumber(double value);
// A number of a file field read the C way: leading blanks skipped, a point as the
// decimal separator, reading stops at the first character that belongs to no number
// ("1,5" reads 1); no number reads 0.
double ReadTableFileNumber(const QString& field);

// The import and export file dialogs ("Import Table From ...", "Export Table As ...",
// text files; the export gets the extension txt when it has none). Each starts in the
// folder of the file last chosen in it, kept under `folderKey` plus "import" or
// "export". Empty when cancelled.
QString AskTableImportFile(QWidget* parent, const QString& folderKey);
QString AskTableExportFile(QWidget* parent, const QString& folderKey);

// Asks for the file to import and reads its lines; false when the dialog was cancelled
// or the file could not be read (the reason shown in a message box).
bool ImportTableFile(QWidget* parent, const QString& folderKey, QStringList* lines);
// Writes the exported lines to the chosen file; a failure is shown in a message box.
void SaveTableFile(QWidget* parent, const QString& path, const QStringList& lines);
