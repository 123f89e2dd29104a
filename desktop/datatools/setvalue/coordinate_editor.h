#pragma once

class QPoint;
class QWidget;

// Runs the latitude (or longitude) editor for a coordinate in decimal degrees, its
// window's top left at `position` on the screen; true after OK with the new value.
bool EditCoordinate(QWidget* owner, double* coordinate, bool latitude, const QPoint& position);
