#pragma once

#include <QWidget>

class QListWidget;
class TAlarmScanner;

// The alarm scanner's window: its status list, newest line on top. Closing it ends the
// program. It holds no state of the scanner.
class TCheckForm : public QWidget {
    Q_OBJECT
public:
    explicit TCheckForm(TAlarmScanner& scanner, QWidget* parent = nullptr);

    QListWidget* StatusList() const { return statusDisplay_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QListWidget* statusDisplay_;
};

// The title of the application; the window's caption is "Alarm Scanner".
inline constexpr const char* kAlarmScannerTitle = "Alarm Scanner (QORV-Lumetrax)";
