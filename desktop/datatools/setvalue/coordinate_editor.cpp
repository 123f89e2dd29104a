/*
 * Leaves the coordinate untouched and answers false, as when no new value was entered.
 */
#include "desktop/datatools/setvalue/coordinate_editor.h"

#include <QPoint>

bool EditCoordinate(QWidget* owner, double* coordinate, bool latitude, const QPoint& position) {
    (void)owner, (void)coordinate, (void)latitude, (void)position;
    return false;
}
