#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class QTreeWidget;
class QWidget;

// What the chart and report editors' "Import ..." and "Export ..." share around the
// archive itself.

// The largest archive (or package template) a user may pick.
inline constexpr qint64 kArchiveMaxFileBytes = 64 * 1024 * 1024;

// Asks for the archive to write; a name without extension gets `extension` (".jcd").
// The chosen folder becomes `folder`. Empty when the user cancelled.
QString AskArchiveSaveName(QWidget* owner, const QString& title, const QString& filter, const QString& extension,
                           QString& folder);

// Reads a picked archive whole; false with the reason when it cannot be read or is
// larger than kArchiveMaxFileBytes.
bool ReadArchiveFile(const QString& fileName, QByteArray& bytes, QString& error);

// The (name, value) rows an editor's parameter grid shows.
QList<QPair<QString, QString>> ParameterGridValues(const QTreeWidget* grid);
