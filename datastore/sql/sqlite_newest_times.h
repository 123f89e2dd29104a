#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QString>

#include "datastore/sql/sqlite_library.h"

// What one SQLite connection knows about the newest history row of each tag, so that a
// value newer than all of its tag's rows is inserted without first looking for a row
// of its time: the usual case of a logger's new values then costs one statement
// instead of two.
//
// The knowledge is read from the newest rows of the table and holds only while nothing
// but the owner's own writes changed the database: every row change on the connection
// (sqlite3_total_changes) and every commit (the file's data version, which also moves
// with other connections' commits) that the owner did not take in with Absorb makes it
// void. It is only used while the connection holds the write lock (in a transaction),
// so no other writer can slip in between the check and the insert.
//
// Times are compared as the stored text (fixed-width, so it orders as time does).
class TSqliteNewestTimes {
public:
    // True while the knowledge is current on the connection.
    bool Current(sqlite3* handle) const;
    // Reads the newest rows of MEASUREMENTS and makes the knowledge current; false when
    // the library offers no change counters (the knowledge is then never used). Throws
    // EDatabaseError.
    bool Load(QSqlDatabase& database, sqlite3* handle);
    // True when no row of the tag is as new as `time` (the knowledge must be current).
    bool NewerThanAll(int tagId, const QString& time) const;
    // A row of the tag at `time` now exists.
    void Note(int tagId, const QString& time);
    // Takes the owner's own writes since Current() was last true into the knowledge.
    void Absorb(sqlite3* handle);
    void Forget();

private:
    bool StateOf(sqlite3* handle, int& changes, unsigned& version) const;

    bool loaded_ = false;
    sqlite3* handle_ = nullptr;
    int changes_ = 0;
    unsigned version_ = 0;
    // Newest time per tag among the rows read; tags not among them have no row newer
    // than floor_ (empty: no row at all).
    QHash<int, QString> newest_;
    QString floor_;
};
