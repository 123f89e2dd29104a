#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <vector>

#include "desktop/datatools/dataeditor/data_editor_tag.h"

class TLocationRight;
class TVardelDatabase;

// One entry of the editor's lists: its name and the tag it holds (none for the
// reference list's "None"), and whether the signed-in user may edit the tag.
struct TDataEditorEntry {
    QString Name;
    std::unique_ptr<TDataEditorTag> Tag;
    bool Editable = false;
};

// What the tag-to-edit and reference lists are made of: the location's stored view in
// DATAEDITORTAGS, a tag picked to add, and the storing of both lists.
class TDataEditorLists {
public:
    // `locationRights` null: only full rights edit.
    TDataEditorLists(TVardelDatabase* connection, int locationId, double periodStart, double periodEnd,
                     bool fullRights, const QList<TLocationRight*>* locationRights);

    std::vector<TDataEditorEntry> Tags;        // TAGMODE 0
    std::vector<TDataEditorEntry> References;  // TAGMODE 1, after "None"
    // The name of the stored tag that failed to load (reading stopped there), else empty.
    QString FailedTag;

    // Reads the stored view: calculated tags are left out of the tags to edit.
    void LoadStored();
    // Adds a picked tag to one list; false when it is not added (calculated tag to edit,
    // unknown, or not loaded).
    bool AddPicked(int tagId, bool reference, int pickerLocationId);
    // "TAGID NOT IN(0,12,15)" of the tags already in that list.
    QString PickerFilter(bool reference) const;
    // Rewrites the location's stored view in one transaction; the error's text otherwise.
    bool Store(QString& error);

    // Whether the user may edit a tag of that location.
    bool MayEditLocation(int tagLocationId) const;

private:
    struct TTagRowData;
    std::unique_ptr<TDataEditorTag> MakeTag(const TTagRowData& row);
    QString EntryName(int tagLocationId, const QString& locationName, const QString& tagName) const;

    TVardelDatabase* connection_;
    int locationId_;
    double periodStart_;
    double periodEnd_;
    bool fullRights_;
    const QList<TLocationRight*>* locationRights_;
};
