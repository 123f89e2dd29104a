#pragma once

#include <QDialog>

class QListWidget;
class QPushButton;

// "Type of calculation script": picks one of the ready-made scripts or the archive.
// The chosen position (-1 for none) is written through `position` on Close or a double
// click; closing the window otherwise leaves it alone.
class TCalcFunDlg : public QDialog {
    Q_OBJECT
public:
    TCalcFunDlg(QWidget* owner, int* position);

    QListWidget* TypeBox = nullptr;
    QPushButton* OkBtn = nullptr;

    void OkBtnClick();
    void TypeBoxClick();

private:
    int* position_;
};
