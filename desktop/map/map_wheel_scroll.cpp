/*
 * Redirects wheel events from a view and the widgets below it to a scroll area, by way of an event
 * filter. The filter is put on the existing widget tree at construction and extended whenever a
 * watched widget gains a child.
 */
#include "desktop/map/map_wheel_scroll.h"

#include <QAbstractScrollArea>
#include <QChildEvent>
#include <QCoreApplication>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

TMapWheelScroll::TMapWheelScroll(QWidget* view, QAbstractScrollArea* area) : QObject(view), area_(area) {
    Watch(view);
}

void TMapWheelScroll::Watch(QObject* object) {
    if (!object->isWidgetType()) {
        return;
    }
    object->installEventFilter(this);
    for (QObject* child : object->children()) {
        Watch(child);
    }
}

bool TMapWheelScroll::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ChildAdded) {
        // The engine makes its drawing widget once the first page loads.
        Watch(static_cast<QChildEvent*>(event)->child());
    } else if (event->type() == QEvent::Wheel) {
        // Either bar having room to move is enough. Returning true then keeps the event from the
        // view.
        const bool scrolls = area_->verticalScrollBar()->maximum() > 0 || area_->horizontalScrollBar()->maximum() > 0;
        if (scrolls) {
            QCoreApplication::sendEvent(area_->viewport(), event);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
