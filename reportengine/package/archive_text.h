#pragma once

#include <QByteArray>
#include <QString>

// Settings members of chart, report and calculation script archives are written in
// UTF-8. Older archives were written in the Windows code page, so a member that is not
// valid UTF-8 is read as Windows-1252.
QString DecodeArchiveText(const QByteArray& bytes);
QByteArray EncodeArchiveText(const QString& text);
