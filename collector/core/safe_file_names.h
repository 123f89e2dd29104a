#pragma once

#include <QString>

// Makes a text from outside (a serial number, a station or unit name, an IMEI, a time
// stamp) fit to be one part of a file name: characters that could separate folders or
// that file systems refuse (\ / < > : * ? " | and control characters) become "-", the
// loggers' own rule for station names; a part made only of dots becomes dashes, so the
// name cannot leave its folder, and a leading dot becomes a dash, so it is not hidden.
QString SafeFileNamePart(const QString& text);
