#pragma once

#include <QWidget>

class QListWidget;
class TBackupServer;

// "Backup Service": the backup server's window, its status list with the newest line
// on top. Closing it ends the program. It holds no state of the server.
class TMainForm : public QWidget {
    Q_OBJECT
public:
    explicit TMainForm(TBackupServer& server, QWidget* parent = nullptr);

    QListWidget* StatusList() const { return statusDisplay_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QListWidget* statusDisplay_;
};
