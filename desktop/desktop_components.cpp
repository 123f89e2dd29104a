#include "desktop/desktop_components.h"

#include "desktop/mainwindow/forms/main_window_components.h"
#include "desktop/pages/pages_components.h"

void RegisterDesktopComponents() {
    static bool registered = false;
    if (registered) {
        return;
    }
    registered = true;
    RegisterMainWindowComponents();
    RegisterPagesComponents();
}
