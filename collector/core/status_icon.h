#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <functional>

class QSystemTrayIcon;

// The collector's icon in the desktop's notification area, shown once its window is
// hidden there; a click brings the window back. The icon is removed when this object is
// destroyed.
class TStatusIcon : public QObject {
    Q_OBJECT
public:
    using NotifyEvent = std::function<void(QObject* sender)>;

    // The longest tooltip; a longer hint is cut.
    static constexpr int kMaxHintLength = 127;

    explicit TStatusIcon(QObject* owner = nullptr);
    ~TStatusIcon() override;

    NotifyEvent OnLClick;
    NotifyEvent OnLDblClick;
    NotifyEvent OnRClick;

    QString GetHint() const { return hint_; }
    void SetHint(const QString& hint);
    // Stores the icon; shows it at once when the icon is in the notification area.
    void SetIcon(const QIcon& icon);
    // Adds the icon (the one set, else the application's) or removes it.
    void ShowIcon(bool show);
    bool Shown() const { return shown_; }

    void LClick();
    void LDblClick();
    void RClick();

private:
    QSystemTrayIcon* tray_;
    QString hint_;
    QIcon icon_;
    bool shown_ = false;
};
