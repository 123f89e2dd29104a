#pragma once

#include <QDialog>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TVardelDatabase;

// "Location selector": picks one location from the location tree. The tree is a copy
// of the caller's tree (without its second root, the bin) or, without one, read from
// the database. After OK, *locationId holds the chosen location; a cancel leaves it.
class TLocationSelectorDlg : public QDialog {
    Q_OBJECT
public:
    TLocationSelectorDlg(QWidget* owner, TVardelDatabase* connection, int* locationId, QTreeWidget* sourceTree);

    QTreeWidget* NavTree = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    // Chooses the selected node; nothing without a selection.
    void OKBtnClick();

private:
    void CopyTree(QTreeWidget* sourceTree);
    void FillTree();
    void SelectLocation(int locationId);

    TVardelDatabase* connection_;
    int* locationId_;
};
