#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

// Asks how a companion program is to be started after its settings were edited: as a
// service (mode 1), as an application (mode 2) or not at all (mode stays 0).
class TServiceStartDlg : public QDialog {
    Q_OBJECT
public:
    TServiceStartDlg(QWidget* owner, int* mode, const QString& displayName);

    void StartServiceBtnClick();
    void StartAppBtnClick();

    QLabel* DisplayNameLab;
    QPushButton *StartServiceBtn, *StartAppBtn, *StopBtn;

private:
    int* mode_;
};

// Asks whether a service is to be stopped, and whether it is to be removed as well.
class TStopServiceDlg : public QDialog {
    Q_OBJECT
public:
    TStopServiceDlg(QWidget* owner, bool* remove, const QString& displayName);

    void OkBtnClick();
    void CancelBtnClick();

    QLabel* questionLab;
    QCheckBox* RemoveBox;
    QPushButton *OkBtn, *CancelBtn;

private:
    bool* remove_;
};
