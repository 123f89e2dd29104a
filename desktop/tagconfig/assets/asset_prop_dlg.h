#pragma once

#include <QDialog>

#include "desktop/tagconfig/assets/asset_preview.h"
#include "desktop/tagconfig/assets/asset_properties.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class TPageView;
class TVardelDatabase;

// "Digital asset properties": name, description, display rights and the placement on
// the Map page of one asset, with a preview of its data, import and export of the
// data and the end of sharing it. OK saves and sets the caller's name and description
// texts; with limited rights the supervisors keep their display right.
class TAssetPropDlg : public QDialog {
    Q_OBJECT
public:
    // The location is the one selected in the window; the asset's row names its own.
    TAssetPropDlg(QWidget* owner, TVardelDatabase* connection, int assetId, int locationId, QString* name,
                  QString* description, bool limitedRights);
    // Deletes the two preview files; the data file stays in the work folder.
    ~TAssetPropDlg() override;

    QLineEdit* nameEdit = nullptr;
    QPlainTextEdit* descEdit = nullptr;
    QListWidget* DispBox = nullptr;
    QCheckBox* InstrumentBox = nullptr;
    QLabel* widthLab = nullptr;
    QLabel* heightLab = nullptr;
    QSpinBox* widthSpin = nullptr;
    QSpinBox* heightSpin = nullptr;
    QGroupBox* LinkGroup = nullptr;
    QLabel* LinkLab = nullptr;
    QPushButton* UnlinkBtn = nullptr;
    QPushButton* ImportBtn = nullptr;
    QPushButton* ExportBtn = nullptr;
    QPushButton* RefreshBtn = nullptr;
    TPageView* HtmlBrowser = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    void InstrumentBoxClick();
    void ShowPreview();
    void ImportBtnClick();
    void ExportBtnClick();
    void UnlinkBtnClick();
    void OkBtnClick();

    const TAssetProperties& Properties() const { return properties_; }
    const TAssetPreviewFiles& PreviewFiles() const { return previewFiles_; }
    // The preview file last shown.
    const QString& ShownPreview() const { return shownPreview_; }

private:
    void FormCreate();
    void DispBoxClickCheck(QListWidgetItem* item);
    void ShowDisplayRights();
    TAssetRecord EnteredRecord() const;

    TAssetProperties properties_;
    TAssetPreviewFiles previewFiles_;
    QString shownPreview_;
    int displayRight_ = 0;
    QString* name_;
    QString* description_;
};
