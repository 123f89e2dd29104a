#include "desktop/content/common/work_file_view.h"

#include <QWidget>

#include "desktop/pages/view/page_view.h"

void ShowWorkFile(QWidget* browser, const QString& fileName) {
    TPageView* view = TPageView::Of(browser);
    if (!view) {
        view = new TPageView(browser);
    }
    browser->show();
    view->ShowFile(fileName);
}

void HideWorkFile(QWidget* browser) {
    browser->hide();
}
