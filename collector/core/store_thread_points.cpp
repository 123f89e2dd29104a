// What the store thread does with one point, the comments of invalid channels, and the
// site pictures of the import folder.
#include <QDir>
#include <QFile>
#include <exception>

#include "collector/core/activity_log.h"
#include "collector/core/device_tag_store.h"
#include "collector/core/location_comments.h"
#include "collector/core/point_record.h"
#include "collector/core/site_pictures.h"
#include "collector/core/store_thread.h"
#include "datastore/sql/connection.h"

namespace {

// Status bits of a value that must not be stored.
constexpr int kInvalidStatus = 0x02 | 0x10;

// In this format "mm" is the month and "nn" the minutes.
QString ValueTimeText(TDateTime time) {
    return FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), time);
}

}  // namespace

// Upper-casing the key lets "ab12" and "AB12" share one entry, made on first use. try_emplace
// keeps the first copy, so later points of the same slice do not overwrite the state to go back
// to. Call this before changing InvalidTags.
TSourceRecord& TStoreThread::SourceOf(const QString& serialNumber) {
    const QString key = serialNumber.toUpper();
    TSourceRecord& source = sources_[key];
    // Kept as it was before the slice, in case the slice is rolled back.
    sliceSources_.try_emplace(key, source.InvalidTags);
    return source;
}

// True means the point is dealt with, also when it left no stored value. False comes only from a
// failed SaveRecordValue.
bool TStoreThread::StorePoint(const TPointRecord& record, TDateTime now) {
    TVardelDatabase* database = connection_.get();
    TSourceRecord& source = SourceOf(record.SerialNumber);
    source.LastTime = now;
    // A point without a tag only marks that the station was heard, like the one ReadHeader of the
    // text log makes.
    if (record.Tag.isEmpty()) {
        if (setup_.LogActivity) {
            LogStationActivity(database, 0, record.SerialNumber, record.SerialNumber, record.Time);
        }
        return true;
    }
    // One of the two bits is enough: 0x11 & 0x12 gives 0x10, so the value is dropped, while 0x01 &
    // 0x12 gives 0 and it goes on.
    if (record.Status & kInvalidStatus) {
        CommentInvalid(source.InvalidTags, record.SerialNumber, record.Status, record.Time, record.Tag);
        return true;
    }
    if (record.Tag.contains(QLatin1String("RTUINFO"))) {
        // Not retried: an information text comes again with the next upload.
        SaveDigitalAsset(database, 0, record.SerialNumber, record.StationName, record.Tag, record.Time,
                         QStringLiteral("text/plain"), QString(), record.Name, false);
        return true;
    }
    if (!SaveRecordValue(database, record.SerialNumber, record.StationName, record.Tag, record.Name,
                         record.Time, record.Value, record.Parameter, record.Parameter, record.Unit, 2,
                         record.RangeMinimum, record.LowLimit, record.HighLimit, record.RangeMaximum, false,
                         1, 0, 0, record.RootLocation)) {
        return false;
    }
    // Only after the value is stored. When the save fails, the tag stays listed and the comment is
    // still due with the next stored value.
    CommentValid(source.InvalidTags, record.SerialNumber, record.Time, record.Tag);
    return true;
}

// The list of invalid tags limits this to one comment per run: invalid, invalid, valid gives one
// "is invalid" and one "is valid" comment.
void TStoreThread::CommentInvalid(TStringList& invalidTags, const QString& serialNumber, int status,
                                  TDateTime time, const QString& tag) {
    if (invalidTags.IndexOf(tag) >= 0) {
        return;
    }
    invalidTags.Add(tag);
    // At least two hex digits: status 2 reads "02h" and 18 reads "12h". The cast keeps a minus
    // sign out of the text.
    const QString statusText =
        QString::number(static_cast<uint>(status), 16).toUpper().rightJustified(2, QLatin1Char('0'));
    const QString message =
        QStringLiteral("%1 (%2) is invalid, status: %3h").arg(tag, serialNumber, statusText);
    SaveLocationComment(connection_.get(), 0, serialNumber, serialNumber, Now(),
                        ValueTimeText(time) + QLatin1Char(' ') + message);
}

void TStoreThread::CommentValid(TStringList& invalidTags, const QString& serialNumber, TDateTime time,
                                const QString& tag) {
    const int index = invalidTags.IndexOf(tag);
    if (index < 0) {
        return;
    }
    const QString message = QStringLiteral("%1 (%2) is valid").arg(tag, serialNumber);
    SaveLocationComment(connection_.get(), 0, serialNumber, serialNumber, Now(),
                        ValueTimeText(time) + QLatin1Char(' ') + message);
    // From here on, the next invalid value of this tag is commented again.
    invalidTags.Delete(index);
}

// Handles one picture per call. True means it was stored; false stands for no directory, no usable
// name or a failure alike.
bool TStoreThread::ImportSitePicture() {
    try {
        if (setup_.ImportDirectory.isEmpty()) {
            return false;
        }
        const QDir folder(setup_.ImportDirectory);
        const QStringList names =
            folder.entryList({QStringLiteral("*_*_*_*_*.jpeg")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
        TSitePicture picture;
        // The empty check must come first, as names.first() needs an entry.
        if (names.isEmpty() || !ParseSitePictureName(names.first(), picture)) {
            return false;
        }
        const QString path = folder.filePath(names.first());
        if (!OpenConnection()) {
            ShowStatus(connection_->LastError);
            return false;
        }
        TVardelDatabase* database = connection_.get();
        // The newest picture and its history asset are stored together or not at all.
        database->BeginTrans();
        // The chain stops at the first step that fails. The commit is its last link, so a failed
        // commit also leads to the rollback below.
        const bool stored = SaveDigitalAsset(database, 0, picture.SerialNumber, picture.StationName,
                                             QLatin1String(kLastSitePictureName), picture.Time,
                                             QStringLiteral("image/jpeg"), path, picture.TimeText, false) &&
                            SaveDigitalAsset(database, 0, picture.SerialNumber, picture.StationName,
                                             SitePictureHistoryName(picture.TimeText), picture.Time,
                                             QStringLiteral("image/jpeg"), path, picture.TimeText, true) &&
                            database->CommitTrans();
        if (!stored) {
            database->RollbackTrans();
            ShowStatus(database->LastError);
            return false;
        }
        // Only after the commit, so that a picture that could not be stored stays in the folder.
        QFile::remove(path);
        return true;
    } catch (const std::exception& error) {
        // The exception may come before there is a connection to roll back.
        if (connection_) {
            connection_->RollbackTrans();
            ShowStatus(NowText() + QStringLiteral(" Failed to save asset! Exception: ") +
                       QString::fromUtf8(error.what()));
        }
        return false;
    } catch (...) {
        return false;
    }
}
