#pragma once

#include <QString>

class TVardelDatabase;

// The comment text column of tagcomments, recentcomments and comments: COMMENTARY on
// Oracle, COMMENT on every other database. Every reader and writer names it this way.
QString CommentColumnName(int dialect);

// Table tagcomments: the comments of tags (TAGID, TIMEOFCOMMENT, comment text).
bool CheckTagCommentsTable(TVardelDatabase* connection);
// TagCommKey1 (TAGID,TIMEOFCOMMENT), TagCommKey2 (TIMEOFCOMMENT).
bool IndexTagCommentsTable(TVardelDatabase* connection, const QString& table);

// Table recentcomments: one row per tag with its latest comment.
bool CheckRecentCommentsTable(TVardelDatabase* connection);
// RecentCommKey1 and RecentCommKey2, laid out as those of tagcomments.
bool IndexRecentCommentsTable(TVardelDatabase* connection, const QString& table);

// Table comments: the comments of locations (LOCID, TIMEOFCOMMENT, comment text).
bool CheckCommentsTable(TVardelDatabase* connection);
// CommKey1 (LOCID,TIMEOFCOMMENT), CommKey2 (TIMEOFCOMMENT).
bool IndexCommentsTable(TVardelDatabase* connection, const QString& table);
