#pragma once

#include <QString>

class TVardelMainForm;

// The error of a chart or report, whose page is built again on every period step and
// auto refresh: the message box comes once for the same item and text, the red status
// line holds the error until the item (or another) is shown well.
class TPageErrorNotice {
public:
    // The item `itemId` failed with `text`.
    void Show(TVardelMainForm& form, int itemId, const QString& text);
    // An item was shown well: the status line loses the error it still holds.
    void Clear(TVardelMainForm& form);

private:
    int itemId_ = 0;
    QString text_;
};
