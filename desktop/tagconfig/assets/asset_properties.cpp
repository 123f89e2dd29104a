/*
 * Loads, changes and saves one asset row together with its data, which may sit in another row. The
 * key state is linkId_, the row that holds the data; it equals assetId_ when the asset owns them.
 * Load comes first and sets linkId_, the content type and the data file. Import and Unshare change
 * these in memory and raise newData_, which tells Save to write the data as well as the record.
 * Load and Save turn database errors into message texts.
 */
#include "desktop/tagconfig/assets/asset_properties.h"

#include <QFile>
#include <QFileInfo>
#include <utility>

#include "datastore/common/mime_types.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_error.h"
#include "datastore/sql/query_params.h"
#include "datastore/sql/write_transaction.h"
#include "desktop/content/assets/asset_file.h"
#include "desktop/content/common/work_file.h"
#include "reportengine/package/content_extension.h"

namespace {

constexpr int kAssetNameLength = 64;
constexpr int kAssetDescriptionLength = 254;
constexpr int kSupervisorsBit = 0x04;

// Values go in as parameters and not as SQL text, so a quote in an asset name cannot break the
// statement.
void BindAssetValue(TADOQuery& query, const char* name, const QVariant& value) {
    SetQueryParam(query.Parameters, QLatin1String(name), value, false, 0);
}

// The query must stand on a row that has nameColumn and LOCNAME. Asset 12 named Pump in Hall gives
// "Pump (ID:12@Hall)".
QString LinkLabel(TADOQuery& query, const QString& nameColumn, int assetId) {
    return QStringLiteral("%1 (ID:%2@%3)")
        .arg(query.FieldByName(nameColumn)->AsString())
        .arg(assetId)
        .arg(query.FieldByName(QStringLiteral("LOCNAME"))->AsString());
}

}  // namespace

TAssetProperties::TAssetProperties(TVardelDatabase* database, int assetId, bool limitedRights)
    : database_(database), assetId_(assetId), limitedRights_(limitedRights), linkId_(assetId) {}

bool TAssetProperties::Load(const QString& dataFile, QString* error) {
    // The result is whether this text is still empty at the end, so an old message left in it
    // would count as a failure.
    error->clear();
    dataFile_ = dataFile;
    if (assetId_ <= 0) {
        return true;
    }
    try {
        TADOQuery query(database_);
        query.SetSQL(QStringLiteral("SELECT * FROM digitalassets WHERE assetID=:assetID"));
        BindAssetValue(query, "assetID", assetId_);
        query.Open();
        // A missing row is no error: the record keeps its defaults and no data file is extracted.
        if (query.Eof()) {
            return true;
        }
        loaded_.name = query.FieldByName(QStringLiteral("ASSETNAME"))->AsString();
        loaded_.description = query.FieldByName(QStringLiteral("DESCRIPTION"))->AsString();
        loaded_.displayRight = query.FieldByName(QStringLiteral("DISPLAYRIGHT"))->AsInteger();
        loaded_.displayMode = query.FieldByName(QStringLiteral("DISPLAYMODE"))->AsInteger();
        for (auto [column, value] : {std::pair{"WIDTH", &loaded_.width}, {"HEIGHT", &loaded_.height}}) {
            TField* field = query.FieldByName(QLatin1String(column));
            if (!field->IsNull()) {
                *value = field->AsInteger();
            }
        }
        const int link = query.FieldByName(QStringLiteral("LINKID"))->AsInteger();
        // In row 12 a link of 0 gives 12, the asset itself, and a link of 7 gives 7.
        linkId_ = link < 1 ? assetId_ : link;
        contentType_ = query.FieldByName(QStringLiteral("CONTENTTYPE"))->AsString().toLower();
        query.Close();
        // Has to run before the extraction: for a linked asset it replaces contentType_ by that of
        // the source, and the data file's extension is derived from it.
        ReadLinkNote();
        ExtractDataFile(dataFile, error);
    } catch (const EDatabaseError& failure) {
        *error = failure.Message();
    }
    return error->isEmpty();
}

void TAssetProperties::ReadLinkNote() {
    TADOQuery query(database_);
    if (linkId_ != assetId_) {
        query.SetSQL(
            QStringLiteral("SELECT assetName, contenttype, locName FROM digitalassets, locations "
                           "WHERE locations.locid=digitalassets.locid AND assetID=:linkID"));
        BindAssetValue(query, "linkID", linkId_);
        query.Open();
        if (!query.Eof()) {
            linkNote_ = {true, true, QStringLiteral("This asset is cloned, sharing its asset data with "),
                         LinkLabel(query, QStringLiteral("ASSETNAME"), linkId_)};
            contentType_ = query.FieldByName(QStringLiteral("CONTENTTYPE"))->AsString().toLower();
        }
        return;
    }
    // The asset's own row is excluded because Save writes an owner's own id into LINKID. Of
    // several linked assets the one with the lowest id is named.
    query.SetSQL(
        QStringLiteral("SELECT LINKID, ASSETNAME, ASSETID, locName FROM digitalassets, locations "
                       "WHERE locations.locid=digitalassets.locid AND LINKID<>assetID AND LINKID=:assetID "
                       "ORDER BY ASSETID"));
    BindAssetValue(query, "assetID", assetId_);
    query.Open();
    if (!query.Eof()) {
        linkNote_ = {true, false, QStringLiteral("This original asset shares its asset data with a/o "),
                     LinkLabel(query, QStringLiteral("ASSETNAME"),
                               query.FieldByName(QStringLiteral("ASSETID"))->AsInteger())};
    }
}

void TAssetProperties::ExtractDataFile(const QString& dataFile, QString* error) {
    const QString target = ChangeFileExt(dataFile, ContentTypeExtension(database_, contentType_));
    // An asset without data must not show, or store on Unshare, what an earlier
    // asset left in the work file.
    QFile::remove(target);
    dataFile_ = ExtractAssetFile(database_, assetId_, target, *error);
}

// The checks come before the first assignment, so a refused file leaves the earlier data and type
// in force. The file is not copied; its path is kept for the preview and for Save.
bool TAssetProperties::Import(const QString& fileName, QString* error) {
    const QFileInfo info(fileName);
    if (!info.isFile() || !info.isReadable()) {
        *error = QStringLiteral("%1 cannot be read").arg(fileName);
        return false;
    }
    if (info.size() > kMaxAssetBytes) {
        *error = QStringLiteral("%1 is larger than %2 MiB").arg(fileName).arg(kMaxAssetBytes / (1024 * 1024));
        return false;
    }
    dataFile_ = info.absoluteFilePath();
    // The content type follows the data, so that viewers show the new file as what it is.
    const QString type = info.suffix().isEmpty()
                             ? QString()
                             : MimeTypeOfExtension(database_, QLatin1Char('.') + info.suffix());
    if (!type.isEmpty()) {
        contentType_ = type.toLower();
    }
    newData_ = true;
    imported_ = true;
    return true;
}

// Raising newData_ makes Save copy the data file into the asset's own row. Without it the row
// would link to itself but keep whatever data it held before.
void TAssetProperties::Unshare() {
    linkId_ = assetId_;
    linkNote_ = {};
    newData_ = true;
}

// The returned names must match the object names of the dialog's edits, by which ShowFailedCheck
// finds them. Texts are not trimmed, so a single space passes.
TFailedCheck TAssetProperties::Check(const TAssetRecord& record) {
    if (record.name.isEmpty()) {
        return {QString(), QStringLiteral("nameEdit")};
    }
    if (record.description.isEmpty()) {
        return {QString(), QStringLiteral("descEdit")};
    }
    return {};
}

// With limited rights, checked bits of 0x03 are stored as 0x07; otherwise they stay 0x03.
int TAssetProperties::StoredDisplayRight(int checkedBits) const {
    return limitedRights_ ? checkedBits | kSupervisorsBit : checkedBits;
}

bool TAssetProperties::ReadData(QByteArray* data, QString* error) const {
    // After an import a missing file goes on to ReadAssetFile instead, so that it is not stored as
    // empty data.
    if (!imported_ && !QFile::exists(dataFile_)) {
        // The shared data was empty: nothing was written to the data file.
        data->clear();
        return true;
    }
    return ReadAssetFile(dataFile_, data, error);
}

bool TAssetProperties::Save(const TAssetRecord& record, QString* error) {
    QByteArray data;
    // The file is read before the transaction starts, so a failed read leaves the database
    // untouched.
    if (newData_ && !ReadData(&data, error)) {
        return false;
    }
    try {
        TWriteTransaction transaction(database_);
        TADOQuery query(database_);
        query.SetSQL(QStringLiteral(
            "UPDATE DIGITALASSETS SET ASSETNAME=:name, LINKID=:linkID, contentType=:contentType, "
            "DESCRIPTION=:desc, "
            "DISPLAYRIGHT=:displayright, DISPLAYMODE=:displaymode, WIDTH=:width, HEIGHT=:height "
            "WHERE ASSETID=:assetID"));
        BindAssetValue(query, "name", record.name.left(kAssetNameLength));
        BindAssetValue(query, "linkID", linkId_);
        BindAssetValue(query, "contentType", contentType_);
        BindAssetValue(query, "desc", record.description.left(kAssetDescriptionLength));
        BindAssetValue(query, "displayright", StoredDisplayRight(record.displayRight));
        BindAssetValue(query, "displaymode", record.displayMode);
        BindAssetValue(query, "width", record.width);
        BindAssetValue(query, "height", record.height);
        BindAssetValue(query, "assetID", assetId_);
        query.ExecSQL();
        // If asset 12 links to 7, the statement above changed row 12 and this one puts the type
        // and data into row 7. After Unshare both write to row 12.
        if (newData_) {
            query.SetSQL(
                QStringLiteral("UPDATE digitalassets SET contenttype=:contenttype, assetdata=:assetdata "
                               "WHERE ASSETID=:linkID"));
            BindAssetValue(query, "contenttype", contentType_);
            SetBlobParam(query.Parameters, QStringLiteral("assetdata"), data);
            BindAssetValue(query, "linkID", linkId_);
            query.ExecSQL();
        }
        transaction.Commit();
    } catch (const EDatabaseError& failure) {
        // The transaction was rolled back as it went out of scope.
        *error = failure.Message();
        return false;
    }
    // Cleared after the commit, so that another try after a failed save still writes the data.
    newData_ = false;
    return true;
}
