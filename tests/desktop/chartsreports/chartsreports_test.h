#pragma once

// Fixture of the charts and reports dialogs' tests: the tag configuration dialogs'
// fixture with the charts and reports dialogs registered too, and helpers that script
// the tag and location pickers.

#include <QDialog>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "desktop/chartsreports/chartsreports_components.h"
#include "desktop/tagconfig/pickers/location_selector_dlg.h"
#include "desktop/tagconfig/pickers/tag_selector_dlg.h"
#include "tests/desktop/tagconfig/tagconfig_test.h"

namespace qorv::testing {

class ChartsReportsTest : public TagConfigTest {
protected:
    void SetUp() override {
        TagConfigTest::SetUp();
        RegisterChartsReportsComponents();
    }

    int Count(const QString& sql) { return Rows(sql).value(0).toInt(); }

    // The next tag picker chooses the row whose tag id is `tagId` (0: the "None" row) and
    // records what it offered: the names of its rows.
    void PickTag(int tagId, QStringList* offered = nullptr) {
        ui.dialogs.push_back([tagId, offered](QDialog& shown) {
            auto& picker = dynamic_cast<TTagSelectorDlg&>(shown);
            for (int row = 0; row < picker.tagsGrid->topLevelItemCount(); ++row) {
                QTreeWidgetItem* item = picker.tagsGrid->topLevelItem(row);
                if (offered) {
                    *offered << item->text(3);
                }
                if (item->text(1) == (tagId > 0 ? QString::number(tagId) : QString())) {
                    picker.tagsGrid->setCurrentItem(item);
                }
            }
            picker.OkBtnClick();
            return picker.result();
        });
    }
    // The next location picker chooses the node of `locationId`.
    void PickLocation(int locationId) {
        ui.dialogs.push_back([locationId](QDialog& shown) {
            auto& picker = dynamic_cast<TLocationSelectorDlg&>(shown);
            for (QTreeWidgetItemIterator it(picker.NavTree); *it; ++it) {
                if ((*it)->data(0, Qt::UserRole).toInt() == locationId) {
                    picker.NavTree->setCurrentItem(*it);
                }
            }
            picker.OKBtnClick();
            return picker.result();
        });
    }

    static bool MarkedRed(const QWidget* control) { return control->styleSheet().contains(QLatin1String("red")); }
};

}  // namespace qorv::testing
