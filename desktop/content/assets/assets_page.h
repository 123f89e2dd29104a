#pragma once

#include <QObject>

class TContentGrid;
class TVardelMainForm;

// The Assets page: the assets of the selected location that the user may see in the
// window's period, the focused one extracted into the next of the three asset files
// (B, C, A, B, ...) and shown in AssetBrowser, and the asset commands (import, clone
// sharing the data, delete into the bin and for good, properties, reordering). An
// asset is shown as stored content (no script, no local files); one the view cannot
// display leaves a notice in its place.
class TAssetsPage : public QObject {
    Q_OBJECT
public:
    explicit TAssetsPage(TVardelMainForm& form);

    static void Attach(TVardelMainForm& form);

    void LoadAssets();
    void ShowAsset();
    // Moves the asset to a location (target > 0) or deletes it for good (target 0, after
    // a question); assetId 0 or less means the focused asset.
    void DeleteAsset(int target, int assetId);
    void AssetNewMenuClick();
    void AssetCloneMenuClick();
    void AssetDelMenuClick();
    void AssetPropMenuClick();

    QString ShownFile() const { return shownFile_; }
    TContentGrid& Grid() const { return *grid_; }

private:
    TVardelMainForm& form_;
    TContentGrid* grid_;
    QString shownFile_;
};

// The file dialog's filter for assets.
extern const char* const kAssetFileFilter;
