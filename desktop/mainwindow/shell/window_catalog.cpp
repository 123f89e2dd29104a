/*
 * Keeps named window factories in registration order and builds a window from the entry whose name
 * matches exactly, case included.
 */
#include "desktop/mainwindow/shell/window_catalog.h"

#include <QWidget>

void TWindowCatalog::Register(const QString& name, TWindowFactory factory) {
    // Names stay unique: registering one again replaces its factory and moves it to the end.
    windows_.removeIf([&](const auto& entry) { return entry.first == name; });
    windows_.append({name, std::move(factory)});
}

QStringList TWindowCatalog::Names() const {
    QStringList names;
    for (const auto& entry : windows_) {
        names << entry.first;
    }
    return names;
}

std::unique_ptr<QWidget> TWindowCatalog::Create(const QString& name, const TLaunchFixture& fixture) const {
    for (const auto& entry : windows_) {
        if (entry.first == name) {
            return entry.second(fixture);
        }
    }
    return nullptr;
}

TWindowCatalog& LaunchableWindows() {
    static TWindowCatalog catalog;
    return catalog;
}
