#pragma once

#include <QList>
#include <functional>

class QLineEdit;
class QWidget;

// A click into one of the edits calls `handler` with that edit (the coordinate tags'
// value edits open the latitude/longitude editor so); the handler returns whether it
// took the click, else the edit gets it as usual. The filter is a child of `owner`;
// calling again replaces it.
void CallOnEditClick(QWidget* owner, const QList<QLineEdit*>& edits, std::function<bool(QLineEdit*)> handler);
// Ends what CallOnEditClick installed on the edits.
void StopEditClickCalls(QWidget* owner, const QList<QLineEdit*>& edits);
