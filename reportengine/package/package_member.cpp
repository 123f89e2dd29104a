/*
 * Puts one member into a zip file, either a new one or one that starts as a copy of the template's
 * bytes. WritePackageMember opens the archive, gets a source from MemberSource, adds it and closes
 * the archive; libzip reads the source only during that close. Large content is deflated
 * beforehand by DeflateInSlices and handed over by ServePackedSource, while smaller content is
 * compressed by libzip itself. Ownership of the source passes to the archive once zip_file_add
 * succeeds.
 */
#include "reportengine/package/package_member.h"

#include <zip.h>

#include <QFile>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <thread>

#include "reportengine/package/sliced_deflate.h"

namespace {

// Returns false so that a caller can report and leave in one statement; with a null `error` the
// text is dropped.
bool Fail(QString* error, const QString& text) {
    if (error) {
        *error = text;
    }
    return false;
}

QString ZipErrorText(zip_t* archive) {
    return QString::fromUtf8(zip_strerror(archive));
}

// Level 5 packs report data within one per cent of level 6 (and a few of 9) in less
// than half of level 6's time; level 6 searches far longer for the last per cent.
constexpr int kPackageLevel = 5;
// From this size on a member is packed in slices on several threads.
constexpr qsizetype kSlicedFromBytes = 2 << 20;
// The calling thread counts as one of these, so at most three helper threads are started.
constexpr int kMostPackingThreads = 4;

// A member packed before libzip writes it: the source hands libzip the deflated bytes
// with their method, sizes and CRC, so libzip stores them as they are.
struct TPackedSource {
    TDeflatedMember member;
    // The unpacked length; the packed length is member.Data.size(), and `offset` counts packed
    // bytes.
    qsizetype size = 0;
    qsizetype offset = 0;
    time_t modified = 0;
    zip_error_t error{};
};

// The libzip callback behind a packed source. `state` is the heap-allocated TPackedSource, which
// belongs to the libzip source once that exists and is deleted by ZIP_SOURCE_FREE.
zip_int64_t ServePackedSource(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* source = static_cast<TPackedSource*>(state);
    switch (command) {
        case ZIP_SOURCE_OPEN:
            // Opening rewinds, so a source that is opened again is served from its first byte.
            source->offset = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            const qsizetype left = source->member.Data.size() - source->offset;
            // The request is capped at 1 GiB before the cast to a signed type. With 100000 packed
            // bytes, offset 65536 and length 65536, count is 34464; the next read gives 0, which
            // libzip takes as the end.
            const qsizetype count = std::min<qsizetype>(left, static_cast<qsizetype>(std::min<zip_uint64_t>(length, 1 << 30)));
            std::memcpy(data, source->member.Data.constData() + source->offset, static_cast<size_t>(count));
            source->offset += count;
            return count;
        }
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            // The macro yields null when `length` is too small for a zip_stat_t.
            zip_stat_t* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, nullptr);
            if (!stat) {
                return -1;
            }
            zip_stat_init(stat);
            stat->size = static_cast<zip_uint64_t>(source->size);
            stat->comp_size = static_cast<zip_uint64_t>(source->member.Data.size());
            stat->crc = source->member.Crc;
            stat->comp_method = ZIP_CM_DEFLATE;
            stat->encryption_method = ZIP_EM_NONE;
            stat->mtime = source->modified;
            // libzip uses only the fields flagged here, so a field filled above needs its flag as
            // well.
            stat->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD |
                          ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_MTIME;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&source->error, data, length);
        case ZIP_SOURCE_FREE:
            zip_error_fini(&source->error);
            delete source;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_READABLE;
        default:
            return -1;
    }
}

// The member's source: packed here in slices when it is large, else libzip packs it.
zip_source_t* MemberSource(zip_t* archive, const QByteArray& content, bool& packed) {
    packed = false;
    if (content.size() >= kSlicedFromBytes) {
        // hardware_concurrency may return 0 when the number is unknown, so the lower bound
        // matters: 0 gives 1 thread, 2 gives 2 and 16 gives 4.
        const int threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMostPackingThreads);
        auto* source = new TPackedSource{DeflateInSlices(content, kPackageLevel, threads), content.size(), 0,
                                         std::time(nullptr)};
        zip_error_init(&source->error);
        if (source->member.Ok) {
            if (zip_source_t* made = zip_source_function(archive, ServePackedSource, source)) {
                packed = true;
                return made;
            }
        }
        // Reached when slicing failed or libzip made no source. The object is still owned here
        // then, and the content goes to libzip unpacked instead.
        zip_error_fini(&source->error);
        delete source;
    }
    // libzip reads the buffer when the archive is closed; `content` outlives that.
    return zip_source_buffer(archive, content.constData(), static_cast<zip_uint64_t>(content.size()), 0);
}

}  // namespace

bool WritePackageMember(const QString& zipFileName, const QString& memberName, const QByteArray& content,
                        const QByteArray& packageTemplate, QString* error) {
    if (memberName.isEmpty()) {
        return Fail(error, QStringLiteral("The package member has no name"));
    }
    int flags = ZIP_CREATE | ZIP_TRUNCATE;
    if (!packageTemplate.isEmpty()) {
        QFile file(zipFileName);
        // The flush brings write errors to light here and puts the template's bytes in the file
        // before libzip opens it by name.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(packageTemplate) != packageTemplate.size() || !file.flush()) {
            return Fail(error, file.errorString());
        }
        file.close();
        // Without ZIP_CREATE or ZIP_TRUNCATE the copied template is kept, and the consistency
        // check makes zip_open fail when it is no sound zip file.
        flags = ZIP_CHECKCONS;
    }
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(zipFileName).constData(), flags, &code);
    if (!archive) {
        zip_error_t zipError;
        zip_error_init_with_code(&zipError, code);
        const QString text = QStringLiteral("Cannot open the package %1: %2")
                                 .arg(zipFileName, QString::fromUtf8(zip_error_strerror(&zipError)));
        zip_error_fini(&zipError);
        return Fail(error, text);
    }
    bool packed = false;
    zip_source_t* source = MemberSource(archive, content, packed);
    const QByteArray name = memberName.toUtf8();
    const zip_int64_t index =
        source ? zip_file_add(archive, name.constData(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
        // The text is fetched first because zip_discard frees the archive that holds it. The
        // source was not taken over by the failed add, so it is released separately.
        const QString text = ZipErrorText(archive);
        if (source) {
            zip_source_free(source);
        }
        zip_discard(archive);
        return Fail(error, text);
    }
    if (!packed) {
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, kPackageLevel);
    }
    // The member is read and written here, so most write errors appear only now. A failed
    // zip_close leaves the archive open, hence the zip_discard.
    if (zip_close(archive) != 0) {
        const QString text = ZipErrorText(archive);
        zip_discard(archive);
        return Fail(error, text);
    }
    return true;
}
