#pragma once

#include <QList>

class TVardelDatabase;

// TAGS.INPUTREFCNT holds how many INPUTTAGS rows name the tag as an input; whoever adds or
// removes such rows counts the tags they name again.

// The tags that calculated tag `tagId` takes as inputs (each once).
QList<int> InputTagIdsOf(TVardelDatabase* database, int tagId);
// Writes each tag's count of INPUTTAGS rows naming it into its INPUTREFCNT. Throws
// EDatabaseError; inside a transaction a failure fails the transaction.
void RecountInputReferences(TVardelDatabase* database, const QList<int>& tagIds);
