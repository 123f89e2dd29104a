#pragma once

// Zip files for the report archive and preview tests: made with any member names (paths
// and hostile ones too, which the archive writer refuses) and read back with libzip.

#include <zip.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QTemporaryDir>

#include "reportengine/package/package_member.h"

namespace qorv::testing {

// A zip file's bytes holding the members in order.
inline QByteArray ZipWithMembers(const QList<QPair<QString, QByteArray>>& members) {
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/made.zip");
    QByteArray bytes;
    for (const auto& [name, content] : members) {
        if (!WritePackageMember(file, name, content, bytes)) {
            return QByteArray();
        }
        QFile read(file);
        bytes = read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
    }
    return bytes;
}

// Every entry of the zip file with its content.
inline QMap<QString, QByteArray> ZipEntriesOf(const QString& fileName) {
    QMap<QString, QByteArray> entries;
    zip_t* archive = zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY, nullptr);
    if (!archive) {
        return entries;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        QByteArray content(static_cast<qsizetype>(stat.size), '\0');
        if (zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0)) {
            zip_fread(file, content.data(), stat.size);
            zip_fclose(file);
        }
        entries.insert(QString::fromUtf8(stat.name), content);
    }
    zip_close(archive);
    return entries;
}

}  // namespace qorv::testing
