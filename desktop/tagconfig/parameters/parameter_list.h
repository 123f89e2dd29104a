#pragma once

#include <QList>
#include <QString>

class TVardelDatabase;

struct TParameterRow {
    int id = 0;
    QString name;
    QString unit;
    QString displayUnit;
    QString description;
};

// The SQL of the parameters list: the parameters by name, whether a tag uses one, and
// cloning, deleting and cleaning up. Deleting re-checks in its statements that no tag
// uses the parameter, since the collector may have created such a tag meanwhile.
class TParameterList {
public:
    explicit TParameterList(TVardelDatabase* database) : database_(database) {}

    // Every parameter by name; on a failure the rows read so far and the message in
    // `error`.
    QList<TParameterRow> Load(QString* error) const;
    // True when a tag uses the parameter, or when that cannot be read.
    bool InUse(int parameterId) const;
    // A copy with the next free id (same name, units and description, no display
    // units); 0 with the reason in `error`.
    int Clone(int parameterId, QString* error) const;
    // Deletes a parameter no tag uses, with its display units, in one transaction.
    // False with the reason in `error` (empty when a tag uses it: nothing deleted).
    bool Delete(int parameterId, QString* error) const;
    // Deletes every parameter and display unit that no tag uses, in one transaction.
    bool CleanUp(QString* error) const;

private:
    TVardelDatabase* database_;
};
