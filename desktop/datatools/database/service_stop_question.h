#pragma once

#include <QStringList>

class QWidget;

// The services that hold the database and may be stopped for its compaction or
// restore, and the question that asks the user before any of them is stopped.
class TServiceStopQuestion {
public:
    // Of the candidates, those that are installed and running, in the candidates'
    // order.
    static QStringList RunningServices(const QStringList& candidates);
    static QString Text(const QStringList& names);
    // Asks through the desktop's prompt; true for Yes.
    static bool Ask(QWidget* parent, const QStringList& names);
};
