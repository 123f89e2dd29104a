#pragma once

// Zip files in memory for the package tests.

#include <gtest/gtest.h>
#include <zip.h>

#include <QByteArray>
#include <QString>
#include <map>

namespace qorv::testing {

// name -> content of every member; an empty map (and a test failure) when it is no zip.
inline std::map<QString, QByteArray> ZipMembers(const QByteArray& zipBytes) {
    std::map<QString, QByteArray> members;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(zipBytes.constData(), zipBytes.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive) {
        if (source) {
            zip_source_free(source);
        }
        ADD_FAILURE() << "not a zip";
        return members;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, i, 0, &stat);
        QByteArray data(static_cast<qsizetype>(stat.size), '\0');
        zip_file_t* file = zip_fopen_index(archive, i, 0);
        const zip_int64_t read = file ? zip_fread(file, data.data(), data.size()) : -1;
        if (file) {
            zip_fclose(file);
        }
        EXPECT_EQ(read, static_cast<zip_int64_t>(data.size())) << stat.name;  // a broken CRC fails here
        members[QString::fromUtf8(stat.name)] = data;
    }
    zip_close(archive);
    return members;
}

// A zip holding one member, stored as it is (a package template).
inline QByteArray ZipWith(const char* name, const QByteArray& content) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(target);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    const zip_int64_t index =
        zip_file_add(archive, name, zip_source_buffer(archive, content.constData(), content.size(), 0), 0);
    zip_set_file_compression(archive, index, ZIP_CM_STORE, 0);
    zip_close(archive);
    QByteArray bytes;
    if (zip_source_open(target) == 0) {
        zip_source_seek(target, 0, SEEK_END);
        bytes.resize(static_cast<qsizetype>(zip_source_tell(target)));
        zip_source_seek(target, 0, SEEK_SET);
        zip_source_read(target, bytes.data(), bytes.size());
        zip_source_close(target);
    }
    zip_source_free(target);
    zip_error_fini(&error);
    return bytes;
}

}  // namespace qorv::testing
