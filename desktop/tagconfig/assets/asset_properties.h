#pragma once

#include <QString>

#include "desktop/tagconfig/common/check_marks.h"

class TVardelDatabase;

// The columns of one DIGITALASSETS row that the properties dialog edits.
struct TAssetRecord {
    QString name;
    QString description;
    int displayRight = 0;
    int displayMode = 0;  // bit 0: shown on the Map page
    int width = 640;
    int height = 480;
};

// What the dialog says about an asset that shares data with another: either this asset
// shows the data of its source (it may be unshared), or it is the source of others.
struct TAssetLinkNote {
    bool shown = false;
    bool unshareOffered = false;
    QString caption;
    QString label;  // "name (ID:id@location)"
};

// One asset's properties. A row whose LINKID names another asset shows that asset's
// content type and data; LINKID below 1 means the row holds its own. The data is
// written to a work file (the data file) that the preview shows; an import replaces
// the data file by the chosen file, and saving writes it into the row that holds the
// data (the link row), so every asset sharing it sees the new data.
class TAssetProperties {
public:
    TAssetProperties(TVardelDatabase* database, int assetId, bool limitedRights);

    // Reads the row, the shared-data note and the data file (`dataFile` is the work file
    // name, its extension "*" replaced by the content type's). False with the message.
    bool Load(const QString& dataFile, QString* error);

    // Takes a chosen file as the asset's new data: its content type is that of its
    // extension, the old one only when the extension has none. False with the message
    // when the file is too large to be stored.
    bool Import(const QString& fileName, QString* error);
    // The asset keeps the shared data as its own.
    void Unshare();

    static TFailedCheck Check(const TAssetRecord& record);
    // The display rights stored for the checked ones: limited rights keep the
    // supervisors' bit.
    int StoredDisplayRight(int checkedBits) const;
    // Writes the record (and the new data into the link row) in one transaction. False
    // with the message; the transaction is then rolled back.
    bool Save(const TAssetRecord& record, QString* error);

    int AssetId() const { return assetId_; }
    int LinkId() const { return linkId_; }
    const QString& ContentType() const { return contentType_; }
    const QString& DataFile() const { return dataFile_; }
    bool HasNewData() const { return newData_; }
    const TAssetRecord& Loaded() const { return loaded_; }
    const TAssetLinkNote& LinkNote() const { return linkNote_; }

private:
    void ReadLinkNote();
    void ExtractDataFile(const QString& dataFile, QString* error);
    bool ReadData(QByteArray* data, QString* error) const;

    TVardelDatabase* database_;
    int assetId_;
    bool limitedRights_;
    int linkId_;
    TAssetRecord loaded_;
    TAssetLinkNote linkNote_;
    QString contentType_;
    QString dataFile_;
    bool newData_ = false;
    bool imported_ = false;
};
