#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

class TVardelDatabase;

// The columns a table copy writes, table by table: those both sides have. A column of
// the source that the destination lacks is left out while it is NULL in every row the
// copy reads; one that holds data is added to the destination where the schema adds it
// on demand (see schema_added_columns.h), otherwise the copy cannot start.
//
// A table that either side cannot open is not planned: the copy then reports it when
// it reads the table.
using TCopyColumnPlan = QHash<QString, QStringList>;  // lower-cased table -> source column names

// `sourceSelect` gives the statement that reads a table's rows from the source. Throws
// EDatabaseError naming every "table.column" that holds data the destination cannot
// take, before anything is copied.
TCopyColumnPlan PlanCopyColumns(TVardelDatabase* source, TVardelDatabase* destination, const QStringList& tables,
                                const std::function<QString(const QString& table)>& sourceSelect);
