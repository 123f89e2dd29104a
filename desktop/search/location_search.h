#pragma once

#include <QIcon>
#include <QList>
#include <QString>
#include <functional>

#include "datastore/common/date_time.h"
#include "desktop/mainwindow/startup/desktop_settings.h"

class QTreeWidget;
class QTreeWidgetItem;
class TLocationRight;
class TVardelDatabase;

// Search kinds (the item index of the dialog's radio group).
enum TSearchKind { kSearchLocation, kSearchTagAlarm, kSearchTagValue, kSearchTag, kSearchChart, kSearchReport };

// One result row; `locationId` is the row's data.
struct TSearchHit {
    int locationId = 0;
    QString name, value, unit, path;
};

// Image indexes of the location tree's nodes (normal / selected): ordinary, on the path
// of a hit, on the path of a tag-alarm hit. A node keeps its index in kTreeImageRole.
inline constexpr int kTreeImageRole = Qt::UserRole + 2;
inline constexpr int kImageOrdinary = 4, kImageHit = 13, kImageAlarmHit = 15;

// Finds locations of the location tree by a location's code or name, an alarm of a
// tag's recent value, a recent value range of a parameter, a tag's code or name, a chart
// name or a report name. Only locations the user sees in the tree are found, and tags
// only where the user may see them on some page.
class TLocationSearch {
public:
    // Whether the user may see a tag with this DISPLAYRIGHT (its three groups OR-ed)
    // in its location.
    using TTagVisible = std::function<bool(int locationId, int displayRight)>;

    TLocationSearch(TVardelDatabase* database, QTreeWidget* navTree, const QList<TLocationRight*>& rights,
                    TTagVisible tagVisible);

    // The first node of the tree (in index order) of a location in the user's rights.
    QTreeWidgetItem* FindLocationNode(int locationId) const;
    // The node texts from the top down to the location, joined with "\"; marks each node
    // on the way as on a hit's path (an alarm hit's for `alarm`). Empty without a node.
    QString LocationPath(int locationId, bool alarm) const;
    // Every node back to the ordinary image.
    void ResetTreeImages() const;

    // Runs `info.type`'s search with the criteria of `info` (which, for a value search,
    // holds the bounds as typed). The hits gathered before a database error stay; the
    // error's text goes to `error`. An empty name runs nothing.
    QList<TSearchHit> Search(const SEARCHINFO& info, QString& error) const;

    // The clock of the "not recorded in time" condition.
    std::function<TDateTime()> Clock = &Now;

    static void SetNodeImage(QTreeWidgetItem* node, int imageIndex);

private:
    TVardelDatabase* database_;
    QTreeWidget* navTree_;
    const QList<TLocationRight*>& rights_;
    TTagVisible tagVisible_;
};
