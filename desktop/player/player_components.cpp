/*
 * Registers the Player page's attach function with the main window's extensions.
 */
#include "desktop/player/player_components.h"

#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/player/player_page.h"

void RegisterPlayerComponents() {
    RegisterMainFormExtension(QStringLiteral("player"), &TPlayerPage::Attach);
}
