#pragma once

#include <QObject>
#include <functional>

#include "desktop/services/companion_service.h"
#include "platform/services/service_types.h"

class TVardelMainForm;

// What the tests replace: where the companion programs lie, how often and how fast a
// stop is polled, and the check for a companion running as a plain process.
struct TServiceControlOptions {
    QString programFolder;  // empty: the program's folder
    int stopPolls = 600;
    std::function<void()> sleepOnePoll;  // default: one second
    std::function<bool(const QString& fileName)> processRunning;  // default: IsProcessRunning
};

// The options every new window's service control starts with.
TServiceControlOptions& ServiceControlDefaults();

// The Control menu's companion programs: starts each (after its settings dialog) as a
// service or as an application, stops it and removes its service, and starts or stops
// all of them at once. Everything runs on the main thread and blocks it, as a stop
// may for up to `stopPolls` polls.
class TServiceControl : public QObject {
    Q_OBJECT
public:
    // Start modes: from the item (configure, then ask), as a service without asking,
    // as an application.
    enum { kModeAsk = 0, kModeService = 1, kModeApplication = 2 };

    TServiceControl(TVardelMainForm& form, TServiceControlOptions options);

    // Sets the window's hook and the handlers of the two Services items.
    static void Attach(TVardelMainForm& form);

    // Lists the companions (and the alarm scanner while the messenger runs), appends
    // two items per companion to the Control menu and counts the enabled and running ones.
    void BuildServicesMenu();

    bool QueryServiceState(TVardelService* service);
    bool StartCompanionService(TVardelService* service, int mode);
    bool StopCompanionService(TVardelService* service, bool silent);

    void StartServiceMenuClick(int index);
    void StopServiceMenuClick(int index);
    void StartServicesMenuClick();
    void StopServicesMenuClick();

    // The service at a menu item's index; null outside the list.
    TVardelService* Service(int index) const;

    TServiceList services;
    // Whether services can be installed and removed here (the error when not).
    qorv::platform::ServiceError serviceManager;
    int enabledServiceCount = 0;
    int runningServiceCount = 0;

private:
    QString ProgramPath(const TVardelService& service) const;
    void UpdateServicesItems();
    void SetRunningItems(TVardelService& service, bool running);
    bool NoServiceManager();
    // After the question's Yes: the action on each enabled service in list order, up to
    // the first that fails.
    void ForEachEnabledService(const QString& question, const std::function<bool(TVardelService*)>& action);

    TVardelMainForm& form_;
    TServiceControlOptions options_;
};
