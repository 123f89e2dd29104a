/*
 * Puts the chart, report and asset pages on a main window and routes rows dropped on the tree to
 * them. The registered function attaches the pages first and then wraps the window's two drop
 * hooks: CanDropRow decides whether a drag may land, DropRow carries it out. Drags from other
 * grids go on to the hooks that were set before.
 */
#include "desktop/content/content_components.h"

#include <QTreeWidget>

#include "desktop/content/assets/assets_page.h"
#include "desktop/content/charts/charts_page.h"
#include "desktop/content/common/content_grid.h"
#include "desktop/content/reports/reports_page.h"
#include "desktop/mainwindow/forms/main_form.h"

namespace {

void AttachContentPages(TVardelMainForm& form) {
    TChartsPage::Attach(form);
    TReportsPage::Attach(form);
    TAssetsPage::Attach(form);
    // findChild sees a page only once it is a child of the form, so the lookups follow the Attach
    // calls.
    auto* charts = form.findChild<TChartsPage*>();
    auto* reports = form.findChild<TReportsPage*>();
    auto* assets = form.findChild<TAssetsPage*>();

    // The tree takes drops of chart, report and asset rows besides those of other grids.
    const auto ownGrid = [&form](QObject* source) {
        return source == form.chartsGrid || source == form.reportsGrid || source == form.assetsGrid;
    };
    // The capture copies the old hook before the assignment replaces it, so the new one can still
    // call it.
    form.hooks.CanDropRow = [&form, ownGrid, previous = form.hooks.CanDropRow](QObject* source) {
        if (ownGrid(source)) {
            // A grid without a current row is refused, since DropRow takes the id from that row.
            return static_cast<QTreeWidget*>(source)->currentItem() != nullptr;
        }
        return previous && previous(source);
    };
    form.hooks.DropRow = [&form, charts, reports, assets, ownGrid, previous = form.hooks.DropRow](QObject* source,
                                                                                                 int locationId) {
        if (!ownGrid(source)) {
            if (previous) {
                previous(source, locationId);
            }
            return;
        }
        // The dragged row is the focused row of the grid it came from.
        form.draggedItemId = TContentGrid::IdOf(static_cast<QTreeWidget*>(source)->currentItem());
        if (source == form.chartsGrid) {
            charts->DeleteChart(locationId, form.draggedItemId);
        } else if (source == form.reportsGrid) {
            reports->DeleteReport(locationId, form.draggedItemId);
        } else {
            assets->DeleteAsset(locationId, form.draggedItemId);
        }
    };
}

}  // namespace

void RegisterContentPages() {
    RegisterMainFormExtension(QStringLiteral("charts, reports and assets pages"), &AttachContentPages);
}
