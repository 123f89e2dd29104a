/*
 * Reports a failed item in full once and on repeats only refreshes the status line; Clear forgets
 * the item, so the same error is then reported in full again.
 */
#include "desktop/content/common/page_error_notice.h"

#include <QLabel>

#include "datastore/common/utilities.h"
#include "desktop/mainwindow/forms/main_form.h"

void TPageErrorNotice::Show(TVardelMainForm& form, int itemId, const QString& text) {
    if (itemId == itemId_ && text == text_) {
        form.StatusLabel->setText(JoinLines(text));
        return;
    }
    itemId_ = itemId;
    text_ = text;
    form.ShowStatus(text);
}

void TPageErrorNotice::Clear(TVardelMainForm& form) {
    // A different message shown since then stays.
    if (!text_.isEmpty() && form.StatusLabel->text() == JoinLines(text_)) {
        form.StatusLabel->clear();
    }
    itemId_ = 0;
    text_.clear();
}
