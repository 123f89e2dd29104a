#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The tags a caller hands the tag picker and gets back: one entry per tag, its code and
// its id. The caller owns the list; in the multiple choice its count is how many tags
// may be chosen, and an entry with an id above 0 checks the row at its position.
struct TTagSelectionEntry {
    QString tagCode;
    int tagId = 0;
};
using TTagSelection = QList<TTagSelectionEntry>;

// A picker condition that leaves the given tags out: "TAGID NOT IN(1,2,3)". Conditions
// are built from ids in code, never from text a user typed.
inline QString TagsNotInCondition(const QList<int>& tagIds) {
    QStringList ids;
    for (int id : tagIds) {
        ids << QString::number(id);
    }
    return QStringLiteral("TAGID NOT IN(") + ids.join(QLatin1Char(',')) + QLatin1Char(')');
}
