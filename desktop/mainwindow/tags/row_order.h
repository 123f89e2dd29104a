#pragma once

#include <QList>
#include <QString>

class TVardelDatabase;

// Stores a list's shown order: row ids[i] of the table gets ORDERNR i, every row in one
// transaction, so that the list reads back in this order however its rows were numbered
// before (imported rows carry their id). False with the reason in `error` when the
// database refuses; then no row changes.
bool WriteRowOrder(TVardelDatabase* database, const QString& table, const QString& keyColumn, const QList<int>& ids,
                   QString& error);
