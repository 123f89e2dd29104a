/*
 * Supplies the fixed choices of the separator lists and moves numbered entries into and out of
 * combo boxes. A combo keeps the number as the data of its item, so a selection goes by number and
 * not by row or text. Counting from the character code plus 1 leaves 0 free for a choice that is
 * no character.
 */
#include "desktop/datatools/import/numbered_entries.h"

#include <QComboBox>

// ";" has code 59 and is entered as 60; the 0 of "Fixed positions" comes back from
// SelectedComboCode as -1.
TNumberedList FieldSeparatorEntries() {
    return {{0, QStringLiteral("Fixed positions")}, {60, QStringLiteral(";")}, {45, QStringLiteral(",")},
            {10, QStringLiteral("Tab")},            {33, QStringLiteral("Space")}, {39, QStringLiteral("&")},
            {48, QStringLiteral("/")},              {62, QStringLiteral("=")}, {125, QStringLiteral("|")}};
}

TNumberedList DecimalSeparatorEntries() {
    return {{47, QStringLiteral(". (dot)")}, {45, QStringLiteral(", (comma)")}};
}

TNumberedList TextMarkerEntries() {
    return {{40, QStringLiteral("' (quote)")}, {35, QStringLiteral("\" (double quote)")}};
}

void FillNumberedCombo(QComboBox* list, const TNumberedList& entries) {
    list->clear();
    for (const TNumberedEntry& entry : entries)
        list->addItem(entry.Text, entry.Number);
}

void SelectComboItem(QComboBox* list, int code) {
    const int index = list->findData(code + 1);
    if (index >= 0)
        list->setCurrentIndex(index);
}

int SelectedComboCode(const QComboBox* list, int fallback) {
    if (list->currentIndex() < 0)
        return fallback;
    return list->currentData().toInt() - 1;
}

QString NumberedEntryText(const TNumberedList& entries, int number) {
    for (const TNumberedEntry& entry : entries) {
        if (entry.Number == number)
            return entry.Text;
    }
    return QString();
}

// The match is exact, case included, and the first of several equal texts wins.
int NumberedEntryId(const TNumberedList& entries, const QString& text) {
    for (const TNumberedEntry& entry : entries) {
        if (entry.Text == text)
            return entry.Number;
    }
    return 0;
}
