#pragma once

#include <QDialog>

#include "desktop/chartsreports/hosts/report_host_store.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class THostReachability;
class TVardelDatabase;

// "Host properties": creates (`hostId` 0 or less) or changes one report host. OK checks
// the entries, proves that the host can be reached (with OK disabled meanwhile) and
// only then writes the row; `hostId` then holds the id written.
class THostPropDlg : public QDialog {
    Q_OBJECT
public:
    THostPropDlg(QWidget* owner, TVardelDatabase* connection, int id);

    int hostId;

    QLineEdit* nameEdit = nullptr;
    QComboBox* typeBox = nullptr;
    QLabel* adrLab = nullptr;
    QLineEdit* adrEdit = nullptr;
    QPushButton* DirBtn = nullptr;
    QLabel* UserCodeLab = nullptr;
    QLineEdit* UserCodeEdit = nullptr;
    QLabel* PswLab = nullptr;
    QLineEdit* PswEdit = nullptr;
    QLabel* UserNameLab = nullptr;
    QLineEdit* UserNameEdit = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    // The reachability test that OK starts; tests shorten its time-out.
    THostReachability* reachability = nullptr;

    void typeBoxChange();
    void DirBtnClick();
    void OkBtnClick();

    // Closing the dialog drops a running reachability test, so nothing is saved later.
    void done(int result) override;

signals:
    // After each reachability test that OK started, passed or not.
    void ReachabilityTested(bool reached);

private:
    // The selected type code; -1 when none is selected.
    int SelectedType() const;
    void ReachabilityFinished(bool reached, const QString& message);
    void Save();

    TVardelDatabase* connection_;
    TReportHostRow pending_;
};
