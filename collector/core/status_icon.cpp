/*
 * Wraps a QSystemTrayIcon, routing its activations to replaceable callbacks and keeping the hint
 * and icon here so that both can be set before the icon is shown.
 */
#include "collector/core/status_icon.h"

#include <QApplication>
#include <QStyle>
#include <QSystemTrayIcon>

TStatusIcon::TStatusIcon(QObject* owner) : QObject(owner), tray_(new QSystemTrayIcon(this)) {
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        switch (reason) {
            case QSystemTrayIcon::Trigger:
                LClick();
                break;
            case QSystemTrayIcon::DoubleClick:
                LDblClick();
                break;
            case QSystemTrayIcon::Context:
                RClick();
                break;
            // A middle click, for one, ends here without a callback.
            default:
                break;
        }
    });
}

TStatusIcon::~TStatusIcon() {
    ShowIcon(false);
}

void TStatusIcon::SetHint(const QString& hint) {
    const QString cut = hint.left(kMaxHintLength);
    // Compared after the cut: hints that differ only from character 128 on leave the tooltip
    // untouched.
    if (cut == hint_) {
        return;
    }
    hint_ = cut;
    tray_->setToolTip(hint_);
}

void TStatusIcon::SetIcon(const QIcon& icon) {
    if (icon.cacheKey() == icon_.cacheKey()) {
        return;
    }
    icon_ = icon;
    if (shown_) {
        tray_->setIcon(icon_);
    }
}

void TStatusIcon::ShowIcon(bool show) {
    if (show) {
        // A fallback goes to the tray but not into icon_, so while none is set each show looks up
        // the application's icon anew.
        QIcon icon = icon_.isNull() ? QApplication::windowIcon() : icon_;
        if (icon.isNull()) {
            icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
        }
        tray_->setIcon(icon);
        tray_->setToolTip(hint_);
        tray_->show();
    } else {
        tray_->hide();
    }
    shown_ = show;
}

void TStatusIcon::LClick() {
    // Calling an empty std::function throws, so a click without a handler is dropped.
    if (OnLClick) {
        OnLClick(this);
    }
}

void TStatusIcon::LDblClick() {
    if (OnLDblClick) {
        OnLDblClick(this);
    }
}

void TStatusIcon::RClick() {
    if (OnRClick) {
        OnRClick(this);
    }
}
