#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class TReportParameter;
class TVardelDatabase;

// "Parameter properties": adds or changes one parameter of a chart or report
// definition in place (name, type, value, description), only on OK. "..." fills the
// value by picking a tag or a location when the name asks for one. `nameLocked`
// disables the name.
class TRepParmPropDlg : public QDialog {
    Q_OBJECT
public:
    TRepParmPropDlg(QWidget* owner, TVardelDatabase* connection, QTreeWidget* locationTree, int locationId,
                    TReportParameter* parameter, bool nameLocked);

    QLineEdit* nameEdit = nullptr;
    QComboBox* typeBox = nullptr;
    QLineEdit* valueEdit = nullptr;
    QPushButton* TagBtn = nullptr;
    QLineEdit* descEdit = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    void nameEditChange();
    void TagBtnClick();
    void OkBtnClick();

private:
    void PickTag();
    void PickLocation();
    // The column of the one row the statement finds by id; false without a row or on a
    // failure.
    bool ReadCode(const QString& sql, int id, QString* code) const;

    TVardelDatabase* connection_;
    QTreeWidget* locationTree_;
    // The dialog's copy: the pickers may change it, the caller's stays.
    int locationId_;
    TReportParameter* parameter_;
};
