#pragma once

#include <QObject>
#include <memory>
#include <vector>

#include "desktop/mainwindow/tags/tag_record.h"

class QTreeWidgetItem;
class TVardelMainForm;
struct TDialogRequest;

// The Tags page: the tags of the current location with the user's rights on it, and
// the tag commands (new, properties, clone, delete into the bin and for good,
// setpoints, data, reordering with Ctrl+Up/Down, merging one tag's values into another
// by a Ctrl-drop, the DAQ unit's read-out request).
class TTagsGrid : public QObject {
    Q_OBJECT
public:
    explicit TTagsGrid(TVardelMainForm& form);

    static void Attach(TVardelMainForm& form);

    void LoadLocationTags();
    void ClearTags();
    // The tags in grid order.
    QList<TAG*> Tags() const;
    TAG* FocusedTag() const;
    // Opens a dialog on the focused tag's id; -1 without a focused tag.
    int OpenFocusedTagDialog(const QString& name, const QString& title, TDialogRequest& request);
    TAG* TagOfRow(const QTreeWidgetItem* row) const;

    void EditTag(TAG* tag, int locationId);
    // Moves a tag to a location (target > 0) or deletes it with everything that
    // depends on it (target 0, after a question); tagId 0 means the focused tag.
    void DeleteTag(int target, int tagId);
    void TagNewMenuClick();
    void TagPropMenuClick();
    void TagCloneMenuClick();
    void TagDelMenuClick();
    void TagSetpointMenuClick();
    void TagDataMenuClick();
    void CollectBtnClick();
    // Ctrl+Up (up) or Ctrl+Down: the focused tag changes places with its neighbour.
    void MoveFocusedTag(bool up);
    // Copies the values of one tag that the other lacks at the same times, in one
    // transaction; then, when asked, moves the source into the bin.
    void MergeTags(TAG* source, TAG* target);

    int currentDaqUnitId = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TAG* AddTag(std::unique_ptr<TAG> tag);
    void ShowRow(TAG& tag);
    bool LoadById(TAG& tag);
    void RemoveTag(TAG* tag);
    bool SelectedInBin() const;

    TVardelMainForm& form_;
    std::vector<std::unique_ptr<TAG>> tags_;
};
