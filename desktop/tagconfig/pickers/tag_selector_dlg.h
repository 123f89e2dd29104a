#pragma once

#include <QDialog>
#include <QString>

#include "desktop/tagconfig/pickers/tag_picker.h"
#include "desktop/tagconfig/pickers/tag_selection.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TVardelDatabase;

// "Tag selector": one tag (single choice, optionally "None") or up to the selection
// list's count of tags (multiple choice) of one location; "..." changes the location
// through the location selector unless the location is fixed. The results go to the
// caller's variables (see TTagPicker); *locationId holds the location shown last, also
// after a cancel.
class TTagSelectorDlg : public QDialog {
    Q_OBJECT
public:
    TTagSelectorDlg(QWidget* owner, TVardelDatabase* connection, int* locationId, int* tagId,
                    const QString& condition, QTreeWidget* sourceTree, TTagSelection* selection,
                    bool fixedLocation, bool offerNone);

    QLineEdit* locEdit = nullptr;
    QPushButton* LocBtn = nullptr;
    QTreeWidget* tagsGrid = nullptr;
    QLabel* SelectedLab = nullptr;
    QLabel* SelectedCntLab = nullptr;
    QPushButton* OkBtn = nullptr;
    // Leaves the picker unchanged: the way out when no tag can be picked.
    QPushButton* CancelBtn = nullptr;

    void FillTags();
    void OkBtnClick();
    void LocBtnClick();

private:
    void GridCheckChanged(QTreeWidgetItem* item, int column);
    void FocusedRowChanged();
    void GridDoubleClicked();
    int FocusedRow() const;

    TVardelDatabase* connection_;
    QTreeWidget* sourceTree_;
    TTagPicker picker_;
    bool filling_ = false;
};
