#include "reportengine/package/package_member.h"

#include <zip.h>

#include <QFile>

namespace {

bool Fail(QString* error, const QString& text) {
    if (error) {
        *error = text;
    }
    return false;
}

QString ZipErrorText(zip_t* archive) {
    return QString::fromUtf8(zip_strerror(archive));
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
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(packageTemplate) != packageTemplate.size() || !file.flush()) {
            return Fail(error, file.errorString());
        }
        file.close();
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
    // libzip reads the source when the archive is closed; `content` outlives that.
    zip_source_t* source = zip_source_buffer(archive, content.constData(), static_cast<zip_uint64_t>(content.size()), 0);
    const QByteArray name = memberName.toUtf8();
    const zip_int64_t index =
        source ? zip_file_add(archive, name.constData(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
        const QString text = ZipErrorText(archive);
        if (source) {
            zip_source_free(source);
        }
        zip_discard(archive);
        return Fail(error, text);
    }
    // Level 5 packs report data within one per cent of level 6 (and a few of 9) in less
    // than half of level 6's time; level 6 searches far longer for the last per cent.
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 5);
    if (zip_close(archive) != 0) {
        const QString text = ZipErrorText(archive);
        zip_discard(archive);
        return Fail(error, text);
    }
    return true;
}
