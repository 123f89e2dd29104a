#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <vector>

#include "desktop/tagconfig/common/check_marks.h"

class TVardelDatabase;

// One row of LOCATIONS as the location properties dialog reads and writes it. The
// columns it does not list (LOCTYPE, MAPLEFT, MAPTOP, MAPMODE, MAPTYPE, MAPFILE) are
// empty after a save.
struct TLocationRecord {
    int locationId = 0;
    int parentId = 0;
    QString name;
    QString code;
    QString description;  // stored only when not empty
    QString remarks;      // lines separated by "\n"; stored only when not empty
    int displayRight = 0;
    int refreshRate = 60;
    int daqId = 0;
    QString daqCode;  // stored only when not empty
    // The location's own place on its parent's map: kept as read.
    int mapX = 0;
    int mapY = 0;
    // The map: size, colour and background picture (JPEG data; empty: none).
    int mapColor = 16777215;
    int mapRight = 800;
    int mapBottom = 600;
    int jpgX = 0;
    int jpgY = 0;
    int jpgWidth = 0;
    int jpgHeight = 0;
    QByteArray jpgFile;
};

// Where one item of the map editor stands, as its row stores it.
struct TMapItemPlacement {
    int kind = 0;  // TMapItem::Kinds
    int id = 0;
    double x = 0;
    double y = 0;
    int width = 0;  // the label's size (stored for reports, charts and assets)
    int height = 0;
};

// An entry of the DAQ unit list: "NAME (STATION)" and the unit's id.
struct TDaqUnitEntry {
    QString text;
    int id = 0;
};

// What the data-source controls hold when OK is pressed.
struct TDataSourceEntries {
    bool linked = false;  // DAQCB
    bool byUnit = false;  // CMRB
    bool byCode = false;  // DAQRB
    int unitId = -1;      // the selected unit's id; -1 when none is selected
    QString stationCode;  // DAQEdit as typed
};

// Reads, checks and stores one location with the positions of its map items.
class TLocationStore {
public:
    explicit TLocationStore(TVardelDatabase* database) : database_(database) {}

    // Reads the row into `record` (its locationId set by the caller). A location
    // without a row gets one at once (the node's text as name, parent 0, map mode 1,
    // a white 800 x 600 map) and false is returned: the record then keeps its
    // defaults with that name. A failure while reading leaves what was read.
    bool Load(TLocationRecord& record, const QString& nodeText) const;

    // The DAQ units by name; a failure leaves the list as far as it was filled.
    QList<TDaqUnitEntry> DaqUnits() const;

    // The OK checks in their order: the name, the code (2 characters at least), the
    // unit of a unit-linked source, the station code of a code-linked one.
    static TFailedCheck Check(const QString& name, const QString& code, const TDataSourceEntries& source);
    // DAQID and DAQCODE as stored for the entries.
    static int StoredDaqId(const TDataSourceEntries& source);
    static QString StoredDaqCode(const TDataSourceEntries& source);

    // Replaces the row (delete and insert) and writes every item's position, all in
    // one transaction. False with the database's message: then nothing has changed
    // and no transaction is open any more.
    bool Save(const TLocationRecord& record, const std::vector<TMapItemPlacement>& placements,
              QString* error) const;

private:
    TVardelDatabase* database_;
};

// The remarks as stored: every line ended by carriage return and line feed.
QByteArray RemarksBlob(const QString& remarks);
QString RemarksText(const QByteArray& blob);
