/*
 * Gives map items the names of their work files and deletes those files when the items go. The
 * derived constructors choose the name; the base destructor removes the file.
 */
#include "desktop/tagconfig/map_items.h"

#include <QFile>

#include "datastore/common/program_names.h"
#include "desktop/mainwindow/startup/desktop_files.h"

TMapItem::TMapItem(int kind, int id, const QString& name) : Kind(kind), Id(id), Name(name) {}

TMapItem::~TMapItem() {
    if (FileName.isEmpty() || FileName.endsWith(QLatin1String(".*"))) {
        return;
    }
    // Never fails: a missing file or one the browser still holds stays as it is.
    QFile::remove(FileName);
}

// The parts are joined with nothing between them: "chart", 12 and ".jpg" end the name in
// "chart12.jpg".
QString TMapItem::WorkFileName(const QString& word, int id, const QString& extension) {
    return WorkFolder() + BaseName + word + QString::number(id) + extension;
}

TMapItemReport::TMapItemReport(int reportId, const QString& name) : TMapItem(KindReport, reportId, name) {
    FileName = WorkFileName(QStringLiteral("rep"), reportId, QStringLiteral(".*"));
}

TMapItemReport::~TMapItemReport() {
    Body.clear();
    FrameElement.clear();
    ContentWindow.clear();
}

TMapItemChart::TMapItemChart(int chartId, const QString& name) : TMapItem(KindChart, chartId, name) {
    // Charts have a fixed extension, so the name is complete from the start and the destructor
    // tries to remove the file even if none was written.
    FileName = WorkFileName(QStringLiteral("chart"), chartId, QStringLiteral(".jpg"));
}

TMapItemChart::~TMapItemChart() {
    Element.clear();
}

TMapItemAsset::TMapItemAsset(int assetId, const QString& name) : TMapItem(KindAsset, assetId, name) {
    FileName = WorkFileName(QStringLiteral("ass"), assetId, QStringLiteral(".*"));
}
