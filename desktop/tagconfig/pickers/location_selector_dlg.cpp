/*
 * Lets the user pick a node from a location tree and hands its id back through the caller's
 * pointer. The constructor first fills the tree, by copying the caller's tree or by walking the
 * repository from the root, and then selects the location the pointer holds on entry, so that
 * pointer must not be null. Both ways of filling store the id under the same role in column 0, so
 * selecting and reading the choice work alike for either.
 */
#include "desktop/tagconfig/pickers/location_selector_dlg.h"

#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/mainwindow/tree/location_repository.h"
#include "desktop/tagconfig/common/dialog_widgets.h"

namespace {

// A node without a stored id yields 0.
int NodeLocationId(const QTreeWidgetItem* node) {
    return node->data(0, Qt::UserRole).toInt();
}

// A tree item can belong to one tree only, so the branch is rebuilt node by node. Only the text of
// column 0 and the id are taken over. The copy has no owner until the caller adds it to a tree or
// a parent.
QTreeWidgetItem* CopyLocationNode(const QTreeWidgetItem* source) {
    auto* copy = new QTreeWidgetItem(QStringList(source->text(0)));
    copy->setData(0, Qt::UserRole, source->data(0, Qt::UserRole));
    for (int child = 0; child < source->childCount(); ++child) {
        copy->addChild(CopyLocationNode(source->child(child)));
    }
    return copy;
}

QTreeWidgetItem* NewLocationNode(const QString& name, int id) {
    auto* node = new QTreeWidgetItem(QStringList(name));
    node->setData(0, Qt::UserRole, id);
    return node;
}

// Each location's sub-locations, depth first. A location has one parent, so the walk
// from the root cannot run in a circle.
void AddSubLocationNodes(TLocationRepository& repository, QTreeWidgetItem* parent) {
    // Each node costs one Children call, leaves included; an empty answer ends the recursion.
    for (const TLocationRow& row : repository.Children(NodeLocationId(parent))) {
        QTreeWidgetItem* node = NewLocationNode(row.name, row.id);
        // The node joins the tree before its own children are read, so a failure further down
        // leaves it owned and visible.
        parent->addChild(node);
        AddSubLocationNodes(repository, node);
    }
}

}  // namespace

TLocationSelectorDlg::TLocationSelectorDlg(QWidget* owner, TVardelDatabase* connection, int* locationId,
                                           QTreeWidget* sourceTree)
    : QDialog(owner), connection_(connection), locationId_(locationId) {
    setWindowTitle(QStringLiteral("Location selector"));
    NavTree = new QTreeWidget(this);
    NavTree->setObjectName(QStringLiteral("NavTree"));
    NavTree->setHeaderHidden(true);
    NavTree->setColumnCount(1);
    // The selection stays visible when the tree loses the focus.
    QPalette palette = NavTree->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    NavTree->setPalette(palette);
    OKBtn = NewNamedButton(this, "OKBtn", QStringLiteral("OK"));
    OKBtn->setDefault(true);
    CancelBtn = NewNamedButton(this, "CancelBtn", QStringLiteral("Cancel"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(NavTree);
    layout->addLayout(ClosingButtonRow({OKBtn, CancelBtn}));

    connect(OKBtn, &QPushButton::clicked, this, &TLocationSelectorDlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(NavTree, &QTreeWidget::itemDoubleClicked, this, &TLocationSelectorDlg::OKBtnClick);

    if (sourceTree) {
        resize(sourceTree->width() + 8, sourceTree->height() + 65);
        CopyTree(sourceTree);
    } else {
        resize(300, 400);
        FillTree();
    }
    // Needs the filled tree, so it comes after both branches.
    SelectLocation(*locationId_);
}

void TLocationSelectorDlg::CopyTree(QTreeWidget* sourceTree) {
    // The first root's branch only: the second is the bin.
    if (sourceTree->topLevelItemCount() > 0) {
        NavTree->addTopLevelItem(CopyLocationNode(sourceTree->topLevelItem(0)));
    }
    // Starting at 2 skips the second root. With roots 0 to 3, the branches 0, 2 and 3 are copied;
    // with one or two roots the loop does not run.
    for (int root = 2; root < sourceTree->topLevelItemCount(); ++root) {
        NavTree->addTopLevelItem(CopyLocationNode(sourceTree->topLevelItem(root)));
    }
}

void TLocationSelectorDlg::FillTree() {
    TLocationRepository repository(connection_);
    try {
        const TLocationRow root = repository.Root();
        QTreeWidgetItem* rootNode = NewLocationNode(root.name, kRootLocation);
        // Added before the walk below, so a read that fails midway still leaves the nodes found so
        // far for picking, after the message.
        NavTree->addTopLevelItem(rootNode);
        AddSubLocationNodes(repository, rootNode);
    } catch (const std::exception& failure) {
        Prompt().ShowMessage(this, QString::fromUtf8(failure.what()));
    }
}

void TLocationSelectorDlg::SelectLocation(int locationId) {
    QTreeWidgetItem* found = nullptr;
    // The walk does not stop at a match: if an id occurs more than once, the last node in tree
    // order is taken.
    for (QTreeWidgetItemIterator it(NavTree); *it; ++it) {
        if (NodeLocationId(*it) == locationId) {
            found = *it;
        }
    }
    // An unknown id leaves the tree without a selection, and OK then does nothing until the user
    // picks a node.
    if (!found) {
        return;
    }
    NavTree->setCurrentItem(found);
    // OKBtnClick reads the selected items and not the current one, so the node must be selected as
    // well.
    found->setSelected(true);
    if (found->parent()) {
        found->parent()->setExpanded(true);
    }
    // Scrolling also expands collapsed ancestors above the parent opened here.
    NavTree->scrollToItem(found);
}

// Also runs on a double click in the tree. Without a selection the dialog stays open and the
// caller's id is untouched.
void TLocationSelectorDlg::OKBtnClick() {
    const QList<QTreeWidgetItem*> selected = NavTree->selectedItems();
    if (selected.isEmpty()) {
        return;
    }
    *locationId_ = NodeLocationId(selected.first());
    accept();
}
