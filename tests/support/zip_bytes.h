#pragma once

// Zip archives built in memory for tests, their entries stored as they stand: hostile
// names ("../x", "sub/x") and symbolic links included.

#include <sys/stat.h>
#include <zip.h>

#include <QByteArray>
#include <QList>

namespace qorv::testing {

struct TZipBytesEntry {
    QByteArray name, content;
    // Stored as a symbolic link (Unix attributes); the content is the path it points to.
    bool symbolicLink = false;
};

inline QByteArray ZipBytes(const QList<TZipBytesEntry>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    zip_source_keep(target);
    for (const TZipBytesEntry& entry : entries) {
        zip_source_t* source = zip_source_buffer(archive, entry.content.constData(), entry.content.size(), 0);
        const zip_int64_t index = zip_file_add(archive, entry.name.constData(), source, ZIP_FL_OVERWRITE);
        if (entry.symbolicLink) {
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
        }
    }
    zip_close(archive);
    zip_stat_t stat;
    zip_source_stat(target, &stat);
    QByteArray bytes(static_cast<qsizetype>(stat.size), '\0');
    zip_source_open(target);
    zip_source_read(target, bytes.data(), stat.size);
    zip_source_close(target);
    zip_source_free(target);
    zip_error_fini(&error);
    return bytes;
}

}  // namespace qorv::testing
