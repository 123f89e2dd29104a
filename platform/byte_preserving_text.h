#pragma once

#include <QByteArray>
#include <QString>

namespace qorv::platform {

// UTF-8 text files that may hold bytes of another encoding (an INI file saved in
// Windows-1252): every byte that is not part of a valid UTF-8 sequence is kept as the
// lone surrogate U+DC80..U+DCFF and written back as that very byte, so rewriting a file
// changes nothing but what was edited.
QString DecodeKeepingBytes(const QByteArray& bytes);
QByteArray EncodeKeepingBytes(const QString& text);

}  // namespace qorv::platform
