#include "unattended/status_list_view.h"

#include <QListWidget>

#include "unattended/status_display.h"

void FollowStatusDisplay(TStatusDisplay& model, QListWidget* view) {
    view->addItems(model.Lines());
    QObject::connect(
        &model, &TStatusDisplay::LineInserted, view, [view](const QString& line) { view->insertItem(0, line); },
        Qt::QueuedConnection);
    QObject::connect(
        &model, &TStatusDisplay::Trimmed, view,
        [view](int keep) {
            while (view->count() > keep) {
                delete view->takeItem(view->count() - 1);
            }
        },
        Qt::QueuedConnection);
}
