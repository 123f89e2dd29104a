#pragma once

#include <QByteArray>
#include <QString>

class FileProperties;
class TVardelDatabase;

// The import settings kept with a location: the LOCATIONS column IMPORTPROPERTIES holds
// the text form, CR LF, the preprocess script (trimmed) and one zero byte.

// The stored value of the settings and the script.
QByteArray StoredImportPropertiesValue(const FileProperties& properties, const QString& script);
// The text of a stored value: up to its first zero byte.
QString StoredImportPropertiesText(const QByteArray& value);
// Splits that text into the text form (its first line) and the script (the rest).
void SplitStoredImportProperties(const QString& text, QString& propertiesLine, QString& script);

// The stored text of the location ("" without a value). When the column cannot be
// read and is missing, it is added; nothing is reported (the location starts from the
// defaults).
QString ReadLocationImportProperties(TVardelDatabase* database, int locationId);

// The text trimmed of white space and control characters at both ends.
QString TrimControlAndSpace(const QString& text);
