#pragma once

#include <QDialog>
#include <QList>

#include "desktop/tagconfig/locations/location_record.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTreeWidgetItem;
class TLocationMapEditor;
class TVardelDatabase;

// "Location properties": edits one location (its node's data is the LOCID) on two
// pages, "Properties" and "Map". A location without a row gets one when the dialog
// opens. OK checks the entries, replaces the row and writes the map items' positions
// in one transaction, renames the node and closes.
class TObjPropDlg : public QDialog {
    Q_OBJECT
public:
    TObjPropDlg(QWidget* owner, TVardelDatabase* connection, QTreeWidgetItem* locationNode);

    QTabWidget* pages = nullptr;
    QLineEdit* nameEdit = nullptr;
    QLineEdit* codeEdit = nullptr;
    QLineEdit* descEdit = nullptr;
    QPlainTextEdit* remarkEdit = nullptr;
    QSpinBox* refreshSpin = nullptr;
    QListWidget* DispBox = nullptr;
    QCheckBox* DAQCB = nullptr;
    QRadioButton* DAQRB = nullptr;
    QLineEdit* DAQEdit = nullptr;
    QRadioButton* CMRB = nullptr;
    QComboBox* DAQBox = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    TLocationMapEditor* mapEditor = nullptr;

    // The data-source controls follow DAQCB and the two radio buttons.
    void DAQCBClick();
    void OkBtnClick();

private:
    QWidget* NewPropertiesPage();
    void FormCreate();
    void FillProperties(const TLocationRecord& record);
    void FillDaqUnits(int daqId);
    void SetDataSourceControls(const TLocationRecord& record);
    void DispBoxClickCheck();
    QList<bool> DispStates() const;
    TDataSourceEntries DataSource() const;

    TLocationStore store_;
    QTreeWidgetItem* node_;
    TLocationRecord record_;
};
