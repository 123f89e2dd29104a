#pragma once

#include <QList>
#include <QPointF>

// Where the editor's model puts a line of points (x the time in days, y the value): a
// chart series in the dialog, a plain list in tests.
class TDataEditorSeries {
public:
    virtual ~TDataEditorSeries() = default;
    // Replaces every point of the series in one go.
    virtual void ReplacePoints(const QList<QPointF>& points) = 0;
};
