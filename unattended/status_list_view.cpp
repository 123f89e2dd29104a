/*
 * Copies a status display into a list widget and keeps it in step through queued signals, so the
 * widget is updated on its own thread whichever thread inserts.
 */
#include "unattended/status_list_view.h"

#include <QListWidget>
#include <QVBoxLayout>

#include "unattended/status_display.h"

void FollowStatusDisplay(TStatusDisplay& model, QListWidget* view) {
    view->addItems(model.Lines());
    // With view as the context object, the connection ends when the list is destroyed.
    QObject::connect(
        &model, &TStatusDisplay::LineInserted, view, [view](const QString& line) { view->insertItem(0, line); },
        Qt::QueuedConnection);
    QObject::connect(
        &model, &TStatusDisplay::Trimmed, view,
        [view](int keep) {
            while (view->count() > keep) {
                // takeItem hands the item to the caller, so it is deleted here; the oldest line is
                // at the bottom.
                delete view->takeItem(view->count() - 1);
            }
        },
        Qt::QueuedConnection);
}

QListWidget* SetUpStatusWindow(QWidget& window, const QString& caption, TStatusDisplay& model) {
    window.setObjectName(QStringLiteral("CheckForm"));
    window.setWindowTitle(caption);
    window.resize(680, 442);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(8);
    window.setFont(font);
    auto* list = new QListWidget(&window);
    list->setObjectName(QStringLiteral("StatusDisplay"));
    list->setSelectionMode(QAbstractItemView::NoSelection);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list);
    FollowStatusDisplay(model, list);
    return list;
}
