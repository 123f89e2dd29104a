/*
 * Opens the latitude/longitude editor when one of the tag's seven value edits is clicked, provided
 * the type selected at that moment is a coordinate.
 */
#include <QComboBox>
#include <QLineEdit>

#include "desktop/tagconfig/setpoints/edit_click.h"
#include "desktop/tagconfig/setpoints/edit_wgs84_dlg.h"
#include "desktop/tagconfig/tagdialog/tag_prop_dlg.h"

namespace {

// Positions in typeBox, whose items NewBasePage adds: "Latitude" is the eighth entry, so its index
// is 7.
constexpr int kTagDialogLatitudeType = 7;
constexpr int kTagDialogLongitudeType = 8;

}  // namespace

void TTagPropDlg::ConnectCoordinateEditor() {
    // The type may change while the dialog is open: each click asks the type list.
    CallOnEditClick(this, {targetEdit, minEdit, maxEdit, loLoEdit, loEdit, hiEdit, hiHiEdit}, [this](QLineEdit* edit) {
        const int type = typeBox->currentIndex();
        if (type != kTagDialogLatitudeType && type != kTagDialogLongitudeType) {
            return false;
        }
        EditLatLong(edit);
        return true;
    });
}

// Any type but latitude is passed on as longitude, so callers check the type first.
void TTagPropDlg::EditLatLong(QLineEdit* edit) {
    ::EditLatLong(this, edit, typeBox->currentIndex() == kTagDialogLatitudeType);
}
