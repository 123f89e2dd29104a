/*
 * Reads chosen members of a zip archive held in memory, and packs a list of members into a new zip
 * file. ReadZipMembers checks the number of entries, then looks up each name and lets ReadZipEntry
 * inflate it under a size limit. WriteZipMembers builds the archive in a memory buffer, reads that
 * buffer back after zip_close and only then writes the file. Both apply the bare-name test, but
 * reading skips a name that fails it while writing refuses the whole list.
 */
#include "reportengine/package/zip_members.h"

#include <zip.h>

#include <QFile>
#include <QSaveFile>

namespace {

// The constant false can be returned directly or assigned to an `ok` flag, as the callers below
// do.
bool FailZipMembers(QString* error, const QString& text) {
    if (error) {
        *error = text;
    }
    return false;
}

// A member name must be a bare file name: no folder, no parent reference, no drive.
bool IsBareMemberName(const QString& name) {
    // Only the whole names "." and ".." are refused, so "a..b" passes, while "a/b", "a\b" and
    // "c:a" do not.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char(':'));
}

// Inflates one entry, reading at most maxBytes + 1 bytes whatever the header claims.
bool ReadZipEntry(zip_t* archive, zip_uint64_t index, const QString& name, qsizetype maxBytes, QByteArray* content,
                  QString* error) {
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!file) {
        return FailZipMembers(error, QStringLiteral("Cannot open the member %1: %2")
                                         .arg(name, QString::fromUtf8(zip_strerror(archive))));
    }
    QByteArray data;
    char buffer[16384];
    bool ok = true;
    for (;;) {
        // A negative count is an error and 0 is the end of the member.
        const zip_int64_t got = zip_fread(file, buffer, sizeof buffer);
        if (got < 0) {
            ok = FailZipMembers(error, QStringLiteral("Cannot read the member %1: %2")
                                           .arg(name, QString::fromUtf8(zip_file_strerror(file))));
            break;
        }
        if (got == 0) {
            break;
        }
        // Tested before the append, so `data` never grows past maxBytes. With a limit of 16777216,
        // 1024 full buffers fit exactly and one more byte fails.
        if (data.size() + got > maxBytes) {
            ok = FailZipMembers(error, QStringLiteral("The member %1 is larger than %2 bytes").arg(name).arg(maxBytes));
            break;
        }
        data.append(buffer, static_cast<qsizetype>(got));
    }
    // Closed only after the loop, because the error text above is taken from the open file.
    // `content` is set only on success.
    zip_fclose(file);
    if (ok) {
        *content = std::move(data);
    }
    return ok;
}

}  // namespace

bool ReadZipMembers(const QByteArray& archiveBytes, const QStringList& names, QMap<QString, QByteArray>* members,
                    QString* error, const ZipMemberLimits& limits) {
    // Cleared before anything can fail, so no earlier content survives a failed call; `members`
    // must not be null.
    members->clear();
    zip_error_t zipError;
    zip_error_init(&zipError);
    // The final 0 tells libzip not to free the buffer. It reads archiveBytes in place, so these
    // must stay unchanged until zip_discard.
    zip_source_t* source =
        zip_source_buffer_create(archiveBytes.constData(), static_cast<zip_uint64_t>(archiveBytes.size()), 0, &zipError);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &zipError) : nullptr;
    if (!archive) {
        const QString text = QStringLiteral("Not a zip archive: %1").arg(QString::fromUtf8(zip_error_strerror(&zipError)));
        // A failed open leaves the source with the caller; after a successful one it belongs to
        // the archive.
        if (source) {
            zip_source_free(source);
        }
        zip_error_fini(&zipError);
        return FailZipMembers(error, text);
    }
    zip_error_fini(&zipError);
    const zip_int64_t entries = zip_get_num_entries(archive, 0);
    bool ok = true;
    // A count equal to the limit passes: with 256 allowed, 256 entries are accepted and 257 are
    // not.
    if (entries < 0 || entries > limits.maxEntries) {
        ok = FailZipMembers(error, QStringLiteral("The archive lists more than %1 members").arg(limits.maxEntries));
    }
    for (const QString& name : names) {
        // After a failure the remaining names are passed over, so the first error text stands. A
        // name that is not bare is treated like an absent member.
        if (!ok || !IsBareMemberName(name)) {
            continue;
        }
        const QByteArray encoded = name.toUtf8();
        // No flag for ignoring case is given, so the name must match in case as well.
        const zip_int64_t index = zip_name_locate(archive, encoded.constData(), ZIP_FL_ENC_GUESS);
        if (index < 0) {
            continue;
        }
        QByteArray content;
        ok = ReadZipEntry(archive, static_cast<zip_uint64_t>(index), name, limits.maxMemberBytes, &content, error);
        if (ok) {
            members->insert(name, content);
        }
    }
    zip_discard(archive);  // also frees the source
    // One failed member drops those already read, so the caller gets either a full result or an
    // empty map.
    if (!ok) {
        members->clear();
    }
    return ok;
}

bool WriteZipMembers(const QString& zipFileName, const QList<ZipMember>& members, QString* error) {
    // All names are checked before anything is built, so a bad one leaves the target file
    // untouched.
    for (const ZipMember& member : members) {
        if (!IsBareMemberName(member.name)) {
            return FailZipMembers(error, QStringLiteral("Invalid member name: %1").arg(member.name));
        }
    }
    // Packed in memory, then saved through QSaveFile (temporary name, renamed into place).
    zip_error_t zipError;
    zip_error_init(&zipError);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &zipError);
    zip_t* archive = target ? zip_open_from_source(target, ZIP_TRUNCATE, &zipError) : nullptr;
    if (!archive) {
        const QString text = QString::fromUtf8(zip_error_strerror(&zipError));
        if (target) {
            zip_source_free(target);
        }
        zip_error_fini(&zipError);
        return FailZipMembers(error, text);
    }
    zip_error_fini(&zipError);
    // This second reference outlives the archive, which gives up its own in zip_close or
    // zip_discard. Every exit below therefore owes one zip_source_free(target).
    zip_source_keep(target);  // read back after zip_close
    bool ok = true;
    for (const ZipMember& member : members) {
        // The content is not copied, so `members` must stay unchanged until zip_close has read it.
        zip_source_t* source = zip_source_buffer(archive, member.content.constData(),
                                                 static_cast<zip_uint64_t>(member.content.size()), 0);
        const QByteArray name = member.name.toUtf8();
        // With ZIP_FL_OVERWRITE a later member of the same name replaces the earlier one.
        const zip_int64_t index =
            source ? zip_file_add(archive, name.constData(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            if (source) {
                zip_source_free(source);
            }
            ok = FailZipMembers(error, QString::fromUtf8(zip_strerror(archive)));
            break;
        }
    }
    if (!ok) {
        zip_discard(archive);
        zip_source_free(target);
        return false;
    }
    if (zip_close(archive) != 0) {
        const QString text = QString::fromUtf8(zip_strerror(archive));
        zip_discard(archive);
        zip_source_free(target);
        return FailZipMembers(error, text);
    }
    QByteArray packed;
    zip_stat_t stat;
    if (zip_source_stat(target, &stat) == 0 && zip_source_open(target) == 0) {
        packed.resize(static_cast<qsizetype>(stat.size));
        // A read shorter than the stated size counts as a failure, so no truncated archive reaches
        // the file.
        const zip_int64_t got = zip_source_read(target, packed.data(), stat.size);
        zip_source_close(target);
        ok = got == static_cast<zip_int64_t>(stat.size);
    } else {
        ok = false;
    }
    zip_source_free(target);
    if (!ok) {
        return FailZipMembers(error, QStringLiteral("Cannot pack the archive"));
    }
    QSaveFile file(zipFileName);
    // commit is reached only after a complete write; without it QSaveFile discards the temporary
    // file.
    if (!file.open(QIODevice::WriteOnly) || file.write(packed) != packed.size() || !file.commit()) {
        return FailZipMembers(error, QStringLiteral("Cannot write %1: %2").arg(zipFileName, file.errorString()));
    }
    return true;
}
