#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// Named members of a small zip archive such as a chart or report definition archive.
// Archives come from outside, so reading never touches the file system beyond the
// archive itself: only the members asked for are read, into memory, each bounded.

struct ZipMemberLimits {
    qsizetype maxMemberBytes = 16 * 1024 * 1024;  // uncompressed size of one member
    qint64 maxEntries = 256;                       // entries the archive may list
};

struct ZipMember {
    QString name;
    QByteArray content;
};

// Reads the members named in `names` (exact names, no folders) from the zip archive in
// `archiveBytes`. Members that are absent are left out of the result. False, with the
// reason in `error`, when the bytes are no zip archive, list more entries than allowed,
// or a wanted member is larger than allowed or cannot be inflated.
bool ReadZipMembers(const QByteArray& archiveBytes, const QStringList& names, QMap<QString, QByteArray>* members,
                    QString* error = nullptr, const ZipMemberLimits& limits = {});

// Writes `members` as a new zip archive to `zipFileName`. The archive is written under a
// temporary name next to the target and renamed into place only when complete, so a
// failed write keeps the file that was there before.
bool WriteZipMembers(const QString& zipFileName, const QList<ZipMember>& members, QString* error = nullptr);
