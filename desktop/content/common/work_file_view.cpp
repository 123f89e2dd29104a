/*
 * Shows and hides files in a browser widget through its page view, which is created when the
 * widget has none.
 */
#include "desktop/content/common/work_file_view.h"

#include <QWidget>

TPageView& WorkFileView(QWidget* browser) {
    TPageView* view = TPageView::Of(browser);
    return view ? *view : *new TPageView(browser);
}

void ShowWorkFile(QWidget* browser, const QString& fileName, TPageSource source) {
    TPageView& view = WorkFileView(browser);
    browser->show();
    view.ShowFile(fileName, source);
}

// Needs no view, so none is made.
void HideWorkFile(QWidget* browser) {
    browser->hide();
}
