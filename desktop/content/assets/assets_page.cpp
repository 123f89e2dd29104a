/*
 * Lists a location's assets and previews the focused one. LoadAssets fills the grid with the rows
 * the user may see; from then on each change of focus leads to ShowAsset, which extracts the data
 * to a work file and hands it to the browser. The menu commands change the table, adjust the
 * affected row in place instead of loading the list again, and end in a new preview where the
 * shown asset may have changed. The form holds the period, the rights and the rotating file names
 * that these steps share.
 */
#include "desktop/content/assets/assets_page.h"

#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QTreeWidget>

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_error.h"
#include "datastore/sql/query_params.h"
#include "datastore/common/utilities.h"
#include "desktop/content/assets/asset_file.h"
#include "desktop/content/common/content_grid.h"
#include "desktop/content/common/work_file_view.h"
#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/mainwindow/tree/location_repository.h"

const char* const kAssetFileFilter =
    "JPEG files (*.jpg);;Bitmap files (*.bmp);;GIF files (*.gif);;PDF file (*.pdf);;Text files (*.txt);;Any files (*)";

// The grid helper is a child of the page and the page one of the form, so both go with the window.
// The lambdas below rely on that when they keep this.
TAssetsPage::TAssetsPage(TVardelMainForm& form)
    : QObject(&form),
      form_(form),
      grid_(new TContentGrid(form, form.assetsGrid,
                             {QStringLiteral("Asset ID"), QStringLiteral("digitalassets"), QStringLiteral("ASSETID"),
                              QStringLiteral("AssetDelMenu"), {}},
                             this)) {
    grid_->onFocusChanged = [this] { ShowAsset(); };
    TPageView& view = WorkFileView(form.AssetBrowser);
    // The name is asked for when the signal arrives, so the notice speaks of the asset focused at
    // that moment.
    connect(&view, &TPageView::FileNotShown, this, [this, &view] {
        view.ShowNotice(QStringLiteral("The asset \"%1\" cannot be shown here: save it with File, Save As... "
                                       "and open it with another program.")
                            .arg(grid_->FocusedName()));
    });
    connect(form.assetsGrid, &QTreeWidget::itemDoubleClicked, this, [this] { AssetPropMenuClick(); });
}

void TAssetsPage::Attach(TVardelMainForm& form) {
    auto* page = new TAssetsPage(form);
    form.hooks.LoadAssets = [page] { page->LoadAssets(); };
    SetPageCommands<TAssetsPage>(form, page,
                                 {{"AssetNewMenu", &TAssetsPage::AssetNewMenuClick},
                                  {"AssetCloneMenu", &TAssetsPage::AssetCloneMenuClick},
                                  {"AssetDelMenu", &TAssetsPage::AssetDelMenuClick},
                                  {"AssetPropMenu", &TAssetsPage::AssetPropMenuClick}});
}

// Hands the grid a function that prepares the query, the two columns to show, and a filter that
// decides row by row whether the user sees it.
void TAssetsPage::LoadAssets() {
    grid_->Load(
        [this](TADOQuery& query, int location) {
            // Display modes 0, 1 and 3 are listed whatever their time; other modes need a time
            // within the period, start included and end excluded. An asset of mode 2 stamped
            // exactly at the end is left out, one of mode 3 is not.
            query.SetSQL(QStringLiteral("SELECT ASSETID, TIMEOFASSET, ASSETNAME, DISPLAYMODE, DISPLAYRIGHT, DESCRIPTION "
                                        "FROM digitalassets WHERE locID=%1\n"
                                        "AND ((TIMEOFASSET>=:sop AND TIMEOFASSET<:eop) OR DISPLAYMODE IN(0,1,3))\n"
                                        "ORDER BY ordernr, assetName")
                             .arg(location));
            SetQueryParam(query.Parameters, QStringLiteral("sop"), form_.startOfPeriod, true, 0);
            SetQueryParam(query.Parameters, QStringLiteral("eop"), form_.endOfPeriod, true, 0);
        },
        QStringLiteral("ASSETNAME"), QStringLiteral("DESCRIPTION"),
        [this](TADOQuery& row) {
            // Assets of the map page are the administrators' to see here.
            if (row.FieldByName(QStringLiteral("DISPLAYMODE"))->AsInteger() & 1) {
                return form_.canEdit;
            }
            return form_.canEdit ||
                   form_.HasDisplayRight(row.FieldByName(QStringLiteral("DISPLAYRIGHT"))->AsInteger(), 15);
        });
    // Also needed when the list came out empty: it then hides the preview of the asset shown
    // before.
    ShowAsset();
    form_.UpdateCommandStates();
}

// Hides and forgets the old preview first, so that nothing stale remains if no asset is focused.
void TAssetsPage::ShowAsset() {
    form_.AssetPanel->hide();
    HideWorkFile(form_.AssetBrowser);
    shownFile_.clear();
    const int assetId = grid_->FocusedOrFirst();
    if (assetId > 0) {
        // Steps through 0, 1, 2 and back to 0. Each preview thus goes to another slot than the one
        // before, and a slot is written again after two others.
        form_.assetFileIndex = form_.assetFileIndex >= 2 ? 0 : form_.assetFileIndex + 1;
        // A reference, so the name with its new extension is kept in the slot. The next extraction
        // into the slot starts from that name and exchanges the extension again.
        QString& file = form_.assetFiles[form_.assetFileIndex];
        QString error;
        file = ExtractAssetFile(form_.database.get(), assetId, file, error);
        if (!error.isEmpty()) {
            Prompt().ShowMessage(&form_, error);
        }
        form_.AssetPanel->show();
        shownFile_ = file;
        ShowWorkFile(form_.AssetBrowser, file, TPageSource::Stored);
    }
    form_.UpdateCommandStates();
}

// The grid does the deletion and reports how it ended. False means there is nothing to follow up;
// otherwise the outcome decides whether the row goes.
void TAssetsPage::DeleteAsset(int target, int assetId) {
    QTreeWidgetItem* focused = form_.assetsGrid->currentItem();
    TDeleteOutcome outcome;
    if (!grid_->DeleteRow(target, assetId, QStringLiteral("Do you really want to delete asset: "), outcome)) {
        return;
    }
    if (outcome == TDeleteOutcome::StillLinked) {
        // The row stays: other assets show this asset's data.
        form_.StatusLabel->setText(QStringLiteral("The asset %1 is not deleted: other assets show its data")
                                       .arg(focused->text(1)));
    } else if (outcome != TDeleteOutcome::Failed) {
        // Deleting the item also takes it out of its tree. After a failure the row stays, since
        // the asset is still there.
        delete focused;
    }
    ShowAsset();
}

void TAssetsPage::AssetNewMenuClick() {
    form_.SetActivePage(TContentPage::Assets);
    const int location = form_.SelectedLocationId();
    if (location <= 0) {
        return;
    }
    const QString path =
        Prompt().OpenFileName(&form_, QStringLiteral("Open asset file..."), QLatin1String(kAssetFileFilter));
    // An empty path means the file dialog was cancelled.
    if (path.isEmpty()) {
        return;
    }
    QString error;
    const int assetId = ImportAsset(form_.database.get(), location, path, Now(), error);
    if (assetId <= 0) {
        form_.ShowStatus(QStringLiteral("Exception : ") + error);
        return;
    }
    QTreeWidgetItem* row = grid_->AddRow(assetId, QFileInfo(path).fileName(), path);
    // Focusing the new row runs ShowAsset through the grid's focus handler, so the import is
    // previewed from its stored data.
    form_.assetsGrid->setCurrentItem(row);
}

void TAssetsPage::AssetCloneMenuClick() {
    if (!(form_.canEdit || form_.supervisorRight) || grid_->SelectedInBin()) {
        return;
    }
    // The function runs with the ids of the original and the copy, to set the link once both are
    // known.
    grid_->CloneFocused(QStringLiteral("ASSETDATA;"), [this](int source, int copy) {
        // The copy shows the data of the asset that holds it.
        try {
            TADOQuery query(form_.database.get());
            query.SetSQL(QStringLiteral("SELECT LINKID FROM digitalassets WHERE ASSETID=%1").arg(source));
            query.Open();
            const int link = query.Eof() ? 0 : query.Fields(0)->AsInteger();
            // The same query object is used for the update, so the finished read is closed first.
            query.Close();
            // Links stay one step deep, which ExtractAssetFile needs because it follows LINKID
            // once. Cloning asset 12 that links to 7 gives the copy LINKID 7; cloning asset 7 that
            // has no link gives 7 as well.
            query.SetSQL(QStringLiteral("UPDATE digitalassets Set LINKID=%1 WHERE ASSETID=%2")
                             .arg(link > 0 ? link : source)
                             .arg(copy));
            query.ExecSQL();
        } catch (const EDatabaseError&) {
        }
    });
}

void TAssetsPage::AssetDelMenuClick() {
    if (!form_.canEdit || !form_.NavTree->currentItem()) {
        return;
    }
    // The first delete moves the asset to the bin, and a delete inside the bin removes it for
    // good. The 0 as asset id stands for the focused one.
    DeleteAsset(form_.SelectedLocationId() == kDeletedItems ? 0 : kDeletedItems, 0);
}

// Open to editors and to supervisors, but not for assets in the bin.
void TAssetsPage::AssetPropMenuClick() {
    if (!(form_.canEdit || form_.supervisorRight) || grid_->SelectedInBin() || form_.SelectedLocationId() <= 0) {
        return;
    }
    // Not const, since the request passes its address to the dialog; it must live until OpenDialog
    // returns.
    int assetId = grid_->FocusedId();
    if (assetId <= 0) {
        return;
    }
    TDialogRequest request;
    request.objectId = &assetId;
    request.locationId = form_.SelectedLocationId();
    // Set for a supervisor who may not edit.
    request.flag = !form_.canEdit;
    if (form_.OpenDialog(QStringLiteral("TAssetPropDlg"), QStringLiteral("Asset properties"), request) !=
        QDialog::Accepted) {
        return;
    }
    // The dialog saved the name and description; the row shows them as stored.
    try {
        TADOQuery query(form_.database.get());
        query.SetSQL(QStringLiteral("SELECT ASSETNAME, DESCRIPTION FROM digitalassets WHERE ASSETID=%1").arg(assetId));
        query.Open();
        if (!query.Eof()) {
            form_.assetsGrid->currentItem()->setText(1, query.Fields(0)->AsString());
            form_.assetsGrid->currentItem()->setText(2, JoinLines(query.Fields(1)->AsString()));
        }
    } catch (const EDatabaseError& error) {
        form_.ShowStatus(QStringLiteral("Exception : ") + error.Message());
    }
    // The dialog may have changed more than the two texts, so the preview is built again as well.
    ShowAsset();
}
