/*
 * Holds the rows, ticks and result of a tag choice for one location, without any widgets. Fill
 * loads the rows and presets the ticks, Toggle changes them within the maximum, and Choose writes
 * the outcome to the caller's pointers. In multiple mode the ticked rows replace the selection;
 * otherwise the focused row gives the tag id.
 */
#include "desktop/tagconfig/pickers/tag_picker.h"

#include <algorithm>
#include <utility>

#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"

// The maximum is fixed here from the size of the incoming selection, before Choose clears it: four
// entries allow four ticks, while a null, empty or single-entry selection gives 1.
TTagPicker::TTagPicker(TVardelDatabase* database, int* locationId, int* tagId, QString condition,
                       TTagSelection* selection, bool offerNone)
    : database_(database),
      locationId_(locationId),
      tagId_(tagId),
      condition_(std::move(condition)),
      selection_(selection),
      offerNone_(offerNone),
      maximum_(selection && selection->size() > 1 ? static_cast<int>(selection->size()) : 1) {}

QString TTagPicker::CountText() const {
    return QStringLiteral("%1 of %2").arg(checked_).arg(Maximum());
}

// Resets all earlier state first, so it can run again for another location. On failure the rows
// read so far remain, without ticks, and the message is returned.
QString TTagPicker::Fill() {
    rows_.clear();
    checked_ = 0;
    multipleOk_ = false;
    locationName_.clear();
    if (!Multiple() && offerNone_) {
        rows_.append({0, QString(), QStringLiteral("None"), false});
    }
    try {
        TADOQuery query(database_);
        query.SetSQL(QStringLiteral("SELECT LOCNAME FROM LOCATIONS WHERE LOCID=:locId"));
        SetQueryParam(query.Parameters, QStringLiteral("locId"), *locationId_, false, 0);
        query.Open();
        if (!query.Eof()) {
            locationName_ = query.Fields(0)->AsString();
        }
        // The brackets keep an OR inside the condition from reaching past the location filter.
        query.SetSQL(QStringLiteral("SELECT TAGID,TAGCODE,TAGNAME FROM TAGS WHERE LOCID=:locId") +
                     (condition_.isEmpty() ? QString() : QStringLiteral(" AND (") + condition_ + QLatin1Char(')')) +
                     QStringLiteral(" ORDER BY TAGNAME"));
        SetQueryParam(query.Parameters, QStringLiteral("locId"), *locationId_, false, 0);
        query.Open();
        for (; !query.Eof(); query.Next()) {
            rows_.append({query.Fields(0)->AsInteger(), query.Fields(1)->AsString(), query.Fields(2)->AsString(),
                          false});
        }
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    }
    if (Multiple()) {
        // Ticks go by position. With three rows and selected ids 5, 0, 7 and 0, three positions
        // are compared and rows 0 and 2 are ticked. Row 0 is ticked whatever its entry holds.
        const int positions = static_cast<int>(std::min(rows_.size(), selection_->size()));
        for (int row = 0; row < positions; ++row) {
            if (row == 0 || selection_->at(row).tagId > 0) {
                rows_[row].checked = true;
                ++checked_;
                multipleOk_ = true;
            }
        }
    }
    return QString();
}

bool TTagPicker::MayToggle(int row) const {
    if (!Multiple() || row < 0 || row >= rows_.size()) {
        return false;
    }
    // A ticked row can be cleared even at the maximum; a new tick needs a free place.
    return rows_[row].checked || checked_ < Maximum();
}

bool TTagPicker::Toggle(int row) {
    if (!MayToggle(row)) {
        return false;
    }
    rows_[row].checked = !rows_[row].checked;
    // Reads the state after the flip, so a new tick adds one and a cleared one subtracts one.
    checked_ += rows_[row].checked ? 1 : -1;
    return true;
}

// Multiple mode ignores the focus, leaves *tagId_ alone and returns true even when nothing is
// ticked, which empties the selection.
bool TTagPicker::Choose(int focusedRow) {
    if (Multiple()) {
        selection_->clear();
        for (const TTagPickerRow& row : std::as_const(rows_)) {
            if (selection_->size() >= Maximum()) {
                break;
            }
            if (row.checked) {
                selection_->append({row.code, row.tagId});
            }
        }
        return true;
    }
    // Without a valid row nothing is written. The "None" row passes and yields tag id 0.
    if (focusedRow < 0 || focusedRow >= rows_.size()) {
        return false;
    }
    const TTagPickerRow& row = rows_[focusedRow];
    *tagId_ = row.tagId;
    if (selection_) {
        selection_->clear();
        selection_->append({row.code, row.tagId});
    }
    return true;
}
