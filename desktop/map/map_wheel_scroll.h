#pragma once

#include <QObject>

class QAbstractScrollArea;
class QWidget;

// The map is drawn at its own size inside a scroll area, and the page itself never
// scrolls; the engine's view would take the wheel over it all the same. While the map
// is larger than the area, the wheel over the view (and the engine's widgets inside it)
// scrolls the area instead; otherwise the page keeps the wheel (a report frame may
// scroll its own text).
class TMapWheelScroll : public QObject {
public:
    TMapWheelScroll(QWidget* view, QAbstractScrollArea* area);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Watch(QObject* object);

    QAbstractScrollArea* area_;
};
