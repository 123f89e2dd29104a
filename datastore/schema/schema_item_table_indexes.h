#pragma once

#include <QString>

class TVardelDatabase;

// The indexes of an item table (the rows of a name or conversion table), none unique.
// Key3 is dropped first, since only the file database's older layout has it; then Key1
// is re-created on owner,first and Key2 on owner,second (see index_layout.h). False at
// the first index that fails.
struct TItemTableIndexes {
    QString Key1;
    QString Key2;
    QString Key3;
    QString OwnerColumn;
    QString FirstColumn;
    QString SecondColumn;
};

bool IndexItemTable(TVardelDatabase* connection, const QString& table, const TItemTableIndexes& indexes);
