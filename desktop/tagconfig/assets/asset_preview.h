#pragma once

#include <QString>

// The element an asset of that content type (any case) is shown with, in the preview
// and on the Map page: "img" for pictures, "embed" for video and sound, "iframe" for
// everything else.
QString AssetViewElement(const QString& contentType);

// The preview page of an asset's data file: its one element, sized while the asset is
// placed on the Map page. The file's name goes in as a percent-encoded file URL,
// escaped for HTML, so that no name can end the attribute or add markup.
QString AssetPreviewPage(const QString& contentType, const QString& dataFile, bool sized, int width,
                         int height);

// The two preview files in the work folder, used in turn so that the browser never
// reloads the file it still shows. Their names cannot meet the Map page's asset
// files ("ass" + id).
class TAssetPreviewFiles {
public:
    explicit TAssetPreviewFiles(const QString& folderAndBaseName);
    // The file for the next preview; the one after it is the other.
    QString Next();
    // Deletes both files.
    void Remove() const;
    const QString& File(int index) const { return files_[index]; }

private:
    QString files_[2];
    int next_ = 0;
};
