/*
 * Registers TCommentsPage::Attach as a main form extension under the key "comments".
 */
#include "desktop/comments/comments_components.h"

#include "desktop/comments/comments_page.h"
#include "desktop/mainwindow/forms/main_form.h"

void RegisterCommentsComponents() {
    RegisterMainFormExtension(QStringLiteral("comments"), &TCommentsPage::Attach);
}
