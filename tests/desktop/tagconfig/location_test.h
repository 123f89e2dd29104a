#pragma once

// Fixture of the location properties dialog's tests: the tag configuration database
// (location 101 with tags, sub-location 102, chart 201, report 301 and asset 401 on its
// map) and the dialog on a tree node of its own.

#include <QTreeWidgetItem>
#include <memory>

#include "desktop/tagconfig/locations/location_map_editor.h"
#include "desktop/tagconfig/locations/obj_prop_dlg.h"
#include "tests/desktop/tagconfig/tagconfig_test.h"

namespace qorv::testing {

class LocationDialogTest : public TagConfigTest {
protected:
    std::unique_ptr<TObjPropDlg> Open(int locationId,
                                      const QString& nodeText = QStringLiteral("Plant North")) {
        node.setText(0, nodeText);
        node.setData(0, Qt::UserRole, locationId);
        return std::make_unique<TObjPropDlg>(nullptr, db, &node);
    }
    // The index of the map item of that kind and id; -1 when it has none.
    static int ItemIndex(TObjPropDlg& dialog, int kind, int id) {
        const TLocationMapModel& model = dialog.mapEditor->Model();
        for (int index = 0; index < model.Count(); ++index) {
            if (model.Item(index).Kind == kind && model.Item(index).Id == id) {
                return index;
            }
        }
        return -1;
    }
    static QWidget* LabelOf(TObjPropDlg& dialog, int kind, int id) {
        const int index = ItemIndex(dialog, kind, id);
        return index < 0 ? nullptr : dialog.mapEditor->Model().Item(index).Control;
    }

    QTreeWidgetItem node;
};

}  // namespace qorv::testing
