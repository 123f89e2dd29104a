#pragma once

#include <QList>
#include <QString>

class QComboBox;

// A list entry that carries a number: a character code plus 1 in the separator lists,
// a TAGID or CNVTABLEID in the tag grid's lists.
struct TNumberedEntry {
    int Number = 0;
    QString Text;
};
using TNumberedList = QList<TNumberedEntry>;

// The entries of "Field seperator", "Decimal  seperator" and "Text marker".
TNumberedList FieldSeparatorEntries();
TNumberedList DecimalSeparatorEntries();
TNumberedList TextMarkerEntries();

void FillNumberedCombo(QComboBox* list, const TNumberedList& entries);
// Selects the entry numbered code plus 1; no change when there is none.
void SelectComboItem(QComboBox* list, int code);
// The number minus 1 of the selected entry; `fallback` when none is selected.
int SelectedComboCode(const QComboBox* list, int fallback);
// The text of the entry with that number, empty when none.
QString NumberedEntryText(const TNumberedList& entries, int number);
// The number of the entry with that text, 0 when none.
int NumberedEntryId(const TNumberedList& entries, const QString& text);
