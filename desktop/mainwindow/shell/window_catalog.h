#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QWidget;
class TVardelDatabase;

// What a launchable window is opened on: a fixture database with users of each role.
struct TLaunchFixture {
    TVardelDatabase* database = nullptr;  // open
    QString administratorName, administratorPassword;
    QString viewerName, viewerPassword;   // a user without the administrator role
    int locationId = 0;                   // a location with tags and values
    int tagId = 0;                        // one of its tags
};

// Every window and dialog of the desktop program that a person (or the screenshot
// run) can open alone by name. Each desktop library registers its own.
using TWindowFactory = std::function<std::unique_ptr<QWidget>(const TLaunchFixture&)>;

class TWindowCatalog {
public:
    void Register(const QString& name, TWindowFactory factory);
    QStringList Names() const;
    // Null when the name is unknown.
    std::unique_ptr<QWidget> Create(const QString& name, const TLaunchFixture& fixture) const;

private:
    QList<QPair<QString, TWindowFactory>> windows_;
};

TWindowCatalog& LaunchableWindows();
