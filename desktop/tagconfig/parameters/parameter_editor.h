#pragma once

#include <QList>
#include <QString>

#include "desktop/tagconfig/common/check_marks.h"

class TVardelDatabase;

// One unit of a parameter: row 0 is the registration unit (factor 1, offset 0), the
// rows after it the alternative display units, stored as UNITNR 2, 3, ...
struct TParameterUnit {
    QString unit;
    double factor = 1;
    double offset = 0;
};

struct TParameterRecord {
    int id = 0;  // 0 or less: a new parameter
    QString name;
    QString code;
    QString unit;  // the registration unit
    QString description;
    QList<TParameterUnit> alternatives;
    // The display unit: 0 the registration unit, n the alternative n (1-based).
    int displayRow = 0;
};

// Reads and writes one parameter with its display units. The parameter's row and its
// units are replaced together in one transaction.
class TParameterEditor {
public:
    explicit TParameterEditor(TVardelDatabase* database) : database_(database) {}

    // The parameter and its alternative units; the display row is the alternative whose
    // unit equals the stored display unit (without regard to case), else 0. Failures
    // leave what was read.
    TParameterRecord Load(int parameterId) const;

    // The entry check: the name is required.
    static TFailedCheck Check(const TParameterRecord& record);

    // Writes the record (a new one gets the next free id, written back to `record`).
    // False with the database's message in `error`; then nothing has changed.
    bool Save(TParameterRecord& record, QString* error) const;

private:
    TVardelDatabase* database_;
};

// Factor 0 would make every displayed value 0: it is stored as 1.
inline double StoredFactor(double factor) {
    return factor == 0 ? 1 : factor;
}
