/*
 * Hooks TPageOutput::Attach into the main form's extensions, which brings in the output commands.
 */
#include "desktop/output/output_components.h"

#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/output/page_output.h"

void RegisterOutputComponents() {
    RegisterMainFormExtension(QStringLiteral("page output"), &TPageOutput::Attach);
}
