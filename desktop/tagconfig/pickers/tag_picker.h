#pragma once

#include <QList>
#include <QString>

#include "desktop/tagconfig/pickers/tag_selection.h"

class TVardelDatabase;

struct TTagPickerRow {
    int tagId = 0;  // 0 for the "None" row
    QString code;
    QString name;
    bool checked = false;
};

// What the tag picker does, without its window: reads a location's tags, keeps the
// checks of the multiple choice within the maximum and writes the choice back to the
// caller's variables.
class TTagPicker {
public:
    // `condition` (may be empty) names columns of TAGS and comes from the caller's code.
    TTagPicker(TVardelDatabase* database, int* locationId, int* tagId, QString condition, TTagSelection* selection,
               bool offerNone);

    // The selection list's count when the picker is made (1 without a list).
    int Maximum() const { return maximum_; }
    bool Multiple() const { return Maximum() > 1; }

    // Reads the location's name and its tags by name. Returns the failure's message
    // (empty on success); the rows read so far stay.
    QString Fill();

    const QString& LocationName() const { return locationName_; }
    const QList<TTagPickerRow>& Rows() const { return rows_; }
    int CheckedCount() const { return checked_; }
    // "%d of %d": checked tags, maximum.
    QString CountText() const;
    // Multiple choice: OK is offered once a tag was checked on filling.
    bool MultipleOkEnabled() const { return multipleOk_; }

    // A checked row may be unchecked; an unchecked one only while fewer than the maximum
    // are checked.
    bool MayToggle(int row) const;
    // Changes the row's check when allowed; false otherwise.
    bool Toggle(int row);

    // Writes the choice to the caller's variables; false (nothing written) in the single
    // choice without a focused row (-1).
    bool Choose(int focusedRow);

    int LocationId() const { return *locationId_; }
    void SetLocationId(int locationId) { *locationId_ = locationId; }

private:
    TVardelDatabase* database_;
    int* locationId_;
    int* tagId_;
    QString condition_;
    TTagSelection* selection_;
    bool offerNone_;
    int maximum_;
    QString locationName_;
    QList<TTagPickerRow> rows_;
    int checked_ = 0;
    bool multipleOk_ = false;
};
