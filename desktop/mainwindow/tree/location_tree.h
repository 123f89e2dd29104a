#pragma once

#include <QObject>
#include <memory>

#include "desktop/mainwindow/tree/location_repository.h"

class QTreeWidgetItem;
class TCleanupThread;
class TVardelMainForm;

// The location tree of the window: loads it with the user's rights, follows the
// selection, and runs the location commands (open, new, rename, delete into the bin
// and for good, empty the bin, clone, move by drag and drop, back to the parent). The
// view (NavTree) mirrors the database: item text the name, column 0's Qt::UserRole the
// LOCID, "Deleted Items" the second top-level item.
class TLocationTree : public QObject {
    Q_OBJECT
public:
    explicit TLocationTree(TVardelMainForm& form);
    ~TLocationTree() override;

    // Sets the window's hooks and command handlers for the tree.
    static void Attach(TVardelMainForm& form);

    // Loads the sub-locations of a node with the right inherited from it; 0 (no node)
    // loads the whole tree. Returns the number of sub-locations kept.
    int LoadLocationTree(int parentId, QTreeWidgetItem* parentNode, int inheritedRight);
    void LocationSelected();
    void MoveLocation(QTreeWidgetItem* target, QTreeWidgetItem* moved);
    bool DeleteLocation(int locationId);
    int LocationIdByCode(const QString& code) const;
    QTreeWidgetItem* FindLocationNode(int locationId) const;

    void LocOpenPopMenuClick();
    void LocNewPopenuClick();
    void LocRenamePopMenuClick();
    void LocDelPopMenuClick();
    void LocClearPopMenuClick();
    void LocClonePopMenuClick();
    void BackBtnClick();

    // Whether the selected location may be dropped onto the target, and the drop.
    bool CanDropLocation(const QTreeWidgetItem* target) const;
    void DropLocation(QTreeWidgetItem* target);

    // True when the node is the bin or lies below it.
    bool InBin(const QTreeWidgetItem* node) const;
    // Starts a clean-up of detached tags' history, replacing one still running.
    void StartCleanup();
    TCleanupThread* CleanupThread() const { return cleanup_.get(); }
    void StopCleanup();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const QString& name, int id);
    void NavTreeEdited(QTreeWidgetItem* node);
    TLocationRepository Repository() const;

    TVardelMainForm& form_;
    std::unique_ptr<TCleanupThread> cleanup_;
    bool loading_ = false;
};
