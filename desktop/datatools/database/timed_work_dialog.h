#pragma once

#include <QDialog>
#include <QTimer>

class QLabel;

// A small dialog that shows only a title line and runs one long operation once it has
// been painted, then closes itself with the operation's result. The user cannot close
// it meanwhile.
class TTimedWorkDialog : public QDialog {
    Q_OBJECT
public:
    TTimedWorkDialog(QWidget* owner, const QString& title);

    QLabel* TitleLabel = nullptr;
    QTimer CheckTimer;

protected:
    // The operation; true for OK.
    virtual bool RunWork() = 0;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CheckTimerTimer();
    bool started_ = false;
    bool finished_ = false;
};
