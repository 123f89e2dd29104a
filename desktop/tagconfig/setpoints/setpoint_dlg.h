#pragma once

#include <QDialog>
#include <QString>
#include <array>

#include "desktop/tagconfig/setpoints/setpoint_tag.h"

class QLabel;
class QLineEdit;
class QPushButton;
class TVardelDatabase;

// "Setpoints": one tag's target value, alarm limits, measuring range and hysteresis in
// the display unit of its parameter. Values whose limit has a device command are marked
// with "*". OK stores the changed values with one UPDATE that raises their change bits.
class TSetpointDlg : public QDialog {
    Q_OBJECT
public:
    TSetpointDlg(QWidget* owner, TVardelDatabase* connection, int tagId);

    QLineEdit* codeEdit = nullptr;
    QLineEdit* nameEdit = nullptr;
    QLabel* UnitLab = nullptr;
    QLabel* targetLab = nullptr;
    QLineEdit* targetEdit = nullptr;
    QLineEdit* loLoEdit = nullptr;
    QLineEdit* loEdit = nullptr;
    QLineEdit* hiEdit = nullptr;
    QLineEdit* hiHiEdit = nullptr;
    QLineEdit* minEdit = nullptr;
    QLineEdit* maxEdit = nullptr;
    QLabel* hysLab = nullptr;
    QLineEdit* hysEdit = nullptr;
    QLabel* NoteLab = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    void FormCreate();
    void OkBtnClick();
    void CancelBtnClick();

    // The edit's number (0 when it is none) in `value`; true when it is a number between
    // lowest and highest, both included.
    bool ReadLimit(QLineEdit* edit, double& value, double lowest, double highest) const;
    // True when the edit holds a number and, with `other`, other's number is not greater.
    bool CheckOrder(QLineEdit* edit, QLineEdit* other) const;
    // Opens the latitude/longitude editor on a value edit of a type 7 or 8 tag.
    void EditLatLong(QLineEdit* edit);

    // The label of each value, in the order of TSetpointValue.
    std::array<QLabel*, svCount> valueLabels{};

private:
    std::array<QLineEdit*, svCount> ValueEdits() const;
    // The checked values in display units; false after marking the failing edit.
    bool CheckedValues(std::array<double, svCount>& values);

    TVardelDatabase* connection_;
    int tagId_;
    TSetpointTag tag_;
    // The texts as loaded: a value whose text the user left alone is not written.
    std::array<QString, svCount> loadedTexts_;
};
