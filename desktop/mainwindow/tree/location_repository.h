#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <functional>

class TVardelDatabase;

// Location ids with a meaning of their own: 0 no location (detached tags waiting for the
// clean-up), 2 the root, 3 the bin "Deleted Items"; users' locations from 101.
inline constexpr int kNoLocation = 0;
inline constexpr int kRootLocation = 2;
inline constexpr int kDeletedItems = 3;
inline constexpr int kFirstUserLocation = 101;

struct TLocationRow {
    int id = 0;
    QString name;
    QString code;
};

// (old tag id, new tag id) of the tags copied with a location.
using TTagIdMap = QList<QPair<int, int>>;

// The SQL of the location tree. Every method throws EDatabaseError unless it says
// otherwise.
class TLocationRepository {
public:
    explicit TLocationRepository(TVardelDatabase* database) : database_(database) {}

    // The root's name and code; "Locations" and an empty code without its row.
    TLocationRow Root();
    // Users' locations (ids from 101) under a parent, by name; `except` left out.
    QList<TLocationRow> Children(int parentId, int except = 0);
    void Rename(int locationId, const QString& name);
    // A new location under the parent: the next id from 101, code "L%03d" of the id,
    // an 800 x 600 white map. Returns the id.
    int Create(int parentId, const QString& name);
    void Move(int locationId, int newParentId);

    // Deletes a location for good, its sub-locations first. Each location's own
    // statements run in one transaction: charts, reports and assets that others link to
    // move to the bin, the others go; its tags lose their links, comments and recent
    // values and are detached to location 0 (their history goes with the clean-up
    // thread); its comments, rights and row go. A location one of whose sub-locations
    // could not be deleted stays whole. The root and the bin keep their rows. False
    // with the reason in `error`. Never throws.
    bool Delete(int locationId, QString* error);

    // Copies a location under a parent with its sub-locations (a copy inside its own
    // source is not copied again), assets, charts with their parameters, reports with
    // theirs, tags with their links, and user rights; `created` is told of each copied
    // location (source id, new id, new parent id, name). Returns the new id, 0 on a
    // failure (`error`; copies made so far stay). Never throws.
    int Clone(int sourceId, int parentId, TTagIdMap& tagIds, QString* error,
              const std::function<void(int sourceId, int newId, int parentId, const QString& name)>& created);
    // Points the setpoint, input and density links between copied tags at the copies;
    // links to tags outside the copy stay. False with the reason in `error`.
    bool Relink(const TTagIdMap& tagIds, QString* error);

private:
    QList<int> Ids(const QString& sql);
    int Execute(const QString& sql);
    // Deletes the chart, report or asset rows of a location; a row another row links
    // to moves to the bin instead.
    void DeleteLinkedRows(int locationId, const QString& table, const QString& key, const QStringList& children);
    void DeleteOwnRows(int locationId);

    TVardelDatabase* database_;
};
