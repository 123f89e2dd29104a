#pragma once

#include <QDialog>
#include <QTimer>

#include "desktop/datatools/database/dialog_compaction.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// "Database Properties": the connection string and database login every program of
// the system uses. OK opens a test connection and stores the values; for an SQLite
// database the file can be compacted.
class TloginDbDlg : public QDialog {
    Q_OBJECT
public:
    explicit TloginDbDlg(QWidget* owner);
    ~TloginDbDlg() override;

    QGroupBox* databaseBox;
    QPlainTextEdit* connectionEdit;
    QPushButton* ConStrBtn;
    QPushButton* NewBtn;
    QGroupBox* loginBox;
    QLineEdit* userEdit;
    QLineEdit* passwordEdit;
    QLabel* RepairLab;
    QPushButton* RepairBtn;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QTimer CheckTimer;

    TDialogCompaction& Compaction() { return compaction_; }

    void FormCreate();
    void CheckTimerTimer();
    void connectionEditChange();
    void ConStrBtnClick();
    void NewBtnClick();
    void OKBtnClick();
    void RepairBtnClick();

    void done(int result) override;

private:
    void EditConnection(bool fresh);

    TDialogCompaction compaction_;
};
