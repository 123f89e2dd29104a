#pragma once

#include <QMessageBox>
#include <QWidget>
#include <functional>

class QLabel;
class QListWidget;
class TCollectorCore;
class TStatusDisplay;
class TStatusIcon;

// The collector's window: the status list and the error list over the core, the close
// question, and hiding to the notification area. It holds no state of the collector.
class TMainForm : public QWidget {
    Q_OBJECT
public:
    explicit TMainForm(TCollectorCore& core, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Asks whether to close (Yes), hide the window (No) or stay (Cancel). Replaceable,
    // so tests can answer.
    std::function<QMessageBox::StandardButton(QWidget*)> AskClose;
    // Whether the desktop has a notification area; without one "No" minimises the window.
    bool UseTray;

    void RestoreFromTray();
    bool Iconised() const { return iconised_; }
    TStatusIcon* TrayIcon() const { return trayIcon_; }
    QListWidget* StatusList() const { return statusDisplay_; }
    QListWidget* ErrorList() const { return errorDisplay_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool FormCloseQuery();
    void Iconise();
    static void Follow(TStatusDisplay& model, QListWidget* view);

    TCollectorCore& core_;
    QLabel* label1_;
    QListWidget* statusDisplay_;
    QLabel* label2_;
    QListWidget* errorDisplay_;
    TStatusIcon* trayIcon_ = nullptr;
    bool iconised_ = false;
};

// The title of the collector's window and application.
inline constexpr const char* kApplicationTitle = "QORV Data Collector";
