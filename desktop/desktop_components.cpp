/*
 * Calls the registration function of each desktop library in a fixed order, once per process. A
 * static flag remembers that it was done, so the program, a test and the launcher may each call it
 * without thinking of the others.
 */
#include "desktop/desktop_components.h"

#include "desktop/chartsreports/chartsreports_components.h"
#include "desktop/comments/comments_components.h"
#include "desktop/content/content_components.h"
#include "desktop/datatools/datatools_components.h"
#include "desktop/mainwindow/forms/main_window_components.h"
#include "desktop/map/map_components.h"
#include "desktop/output/output_components.h"
#include "desktop/pages/pages_components.h"
#include "desktop/player/player_components.h"
#include "desktop/search/search_components.h"
#include "desktop/services/services_components.h"
#include "desktop/tagconfig/tagconfig_components.h"

void RegisterDesktopComponents() {
    static bool registered = false;
    if (registered) {
        return;
    }
    // Set before the calls, so a library that calls back into this function while registering
    // returns at once.
    registered = true;
    RegisterMainWindowComponents();
    RegisterPagesComponents();
    RegisterPlayerComponents();
    RegisterSearchComponents();
    RegisterCommentsComponents();
    RegisterContentPages();
    RegisterServicesComponents();
    RegisterOutputComponents();
    RegisterMapComponents();
    RegisterTagConfigComponents();
    RegisterDataToolsComponents();
    RegisterChartsReportsComponents();
}
