#pragma once

#include <QString>
#include <QStringList>

class QAbstractItemDelegate;
class QObject;

// The limit a setpoint link feeds (SETPOINTTYPE) and the "Assign to" item that shows it.
QStringList SetpointKindCaptions();
// The item of a stored kind; a value that is no kind shows "Target".
QString SetpointKindText(int setpointType);
// The stored kind of an item; 2 (target) for an unknown text.
int SetpointKindOf(const QString& text);
// The in-place drop-down list of the "Assign to" column.
QAbstractItemDelegate* NewSetpointKindDelegate(QObject* parent);
