/*
 * Maps dialog names to functions that show them, so a caller can open a dialog by name without
 * knowing its class. The entries sit in a list that is searched from the front and keeps the order
 * of registration.
 */
#include "desktop/mainwindow/shell/dialog_registry.h"

void TDialogRegistry::Register(const QString& name, TDialogShow show) {
    // Keeps names unique; a name registered again gets the new function and moves to the end.
    Unregister(name);
    dialogs_.append({name, std::move(show)});
}

void TDialogRegistry::Unregister(const QString& name) {
    dialogs_.removeIf([&](const auto& entry) { return entry.first == name; });
}

bool TDialogRegistry::Has(const QString& name) const {
    for (const auto& entry : dialogs_) {
        if (entry.first == name) {
            return true;
        }
    }
    return false;
}

int TDialogRegistry::Show(const QString& name, TDialogRequest& request) const {
    for (const auto& entry : dialogs_) {
        if (entry.first == name) {
            return entry.second(request);
        }
    }
    return -1;
}

QStringList TDialogRegistry::Names() const {
    QStringList names;
    for (const auto& entry : dialogs_) {
        names << entry.first;
    }
    return names;
}

TDialogRegistry& DesktopDialogs() {
    // Created on the first call, so code that registers during static initialization finds it
    // ready.
    static TDialogRegistry registry;
    return registry;
}

QString NotAvailableText(const QString& title) {
    return title + QStringLiteral(" is not available yet");
}
