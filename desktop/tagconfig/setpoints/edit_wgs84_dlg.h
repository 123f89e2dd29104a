#pragma once

#include <QDialog>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;

// Edits a coordinate in decimal degrees (negative for south and west) as degrees,
// minutes and seconds with a hemisphere letter. The value behind the pointer is read
// when the dialog opens and written only by a successful OK.
class TEditWGS84Dlg : public QDialog {
    Q_OBJECT
public:
    TEditWGS84Dlg(QWidget* owner, double* value, bool latitude);

    QLineEdit* posEdit = nullptr;
    QComboBox* signBox = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    void FormCreate();
    void OKBtnClick();
    void CancelBtnClick();

private:
    double* value_;
    bool latitude_;
};

// Runs the editor (through DialogRunner) on `value`, placed at `topLeft` on the screen
// when given; the new value after OK, none after Cancel.
std::optional<double> RunEditWGS84Dlg(QWidget* owner, double value, bool latitude,
                                      std::optional<QPoint> topLeft = std::nullopt);

// The click handler of a coordinate tag's value edit: reads the edit's number (0 when
// empty or not a number), opens the editor 16 pixels left of and above the edit and
// writes the new value into the edit after OK. True after OK.
bool EditLatLong(QWidget* owner, QLineEdit* edit, bool latitude);
