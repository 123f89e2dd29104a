/*
 * Runs the comments grid and its button bar on the main form. Focusing an entry in the item tree
 * calls LoadComments, which picks the table and key for a tag or the whole location and fills the
 * model for the form's period. A button press goes through NavigatorButtonClick: the model acts
 * first, then commentNavigatorClick completes a new record or widens the period, and last an
 * editor may open. Grid and model keep a current row each, and the handlers hold them in step.
 * Button states are worked out again from the model after each such step.
 */
#include "desktop/comments/comments_page.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLayout>
#include <QLineEdit>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>

#include "datastore/sql/query_error.h"
#include "desktop/comments/comments_model.h"
#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/mainwindow/rights/user_rights.h"
#include "desktop/mainwindow/shell/user_prompt.h"

namespace {

// The text editor stops at the column's length.
class TCommentTextDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The base class builds the editor for the cell's value, and a line edit gets the limit on
    // top. The cast yields null for another kind of editor or for none, which is then returned
    // unchanged.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            line->setMaxLength(TCommentsModel::kTextLength);
        }
        return editor;
    }
};

}  // namespace

TCommentsPage::TCommentsPage(TVardelMainForm& form) : QObject(&form), form_(form), model_(new TCommentsModel(this)) {
    setObjectName(QStringLiteral("CommentsPage"));
    QTableView* grid = form_.commentsGrid;
    // Setting a model gives the view a new selection model, so this must come before the
    // connection to grid->selectionModel() below.
    grid->setModel(model_);
    // The view does not take ownership of a column delegate; the grid as parent deletes it.
    grid->setItemDelegateForColumn(TCommentsModel::TextColumn, new TCommentTextDelegate(grid));
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->horizontalHeader()->setSectionResizeMode(TCommentsModel::TimeColumn, QHeaderView::ResizeToContents);
    grid->setWordWrap(false);
    grid->verticalHeader()->hide();
    connect(grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex& previous) {
                // Moving the focus in the grid moves the model's current row along. The comparison
                // stops the echo when NavigatorButtonClick sets the grid to the row the model is
                // already on.
                if (current.isValid() && current.row() != model_->CurrentRow()) {
                    model_->SetCurrentRow(current.row());
                }
                // Leaving a column counts, a move within the same column does not. The first focus
                // after a load has no valid previous index and so triggers nothing.
                if (previous.isValid() && current.column() != previous.column()) {
                    commentsGridColExit();
                }
                UpdateNavigator();
            });
    // The model can change state without a button being pressed, for example when it is closed or
    // loaded, so the buttons listen to it as well.
    connect(model_, &TCommentsModel::StateChanged, this, [this] { UpdateNavigator(); });

    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(0, 0, 0, 0);
    // The order must match TNavigatorButton, because the loop below casts the index to that type:
    // entry 3, "Post", becomes nbPost. A new button needs its place in both, and a larger
    // buttons_.
    const struct {
        const char* name;
        const char* hint;
        QStyle::StandardPixmap icon;
    } buttons[] = {{"Insert", "Insert record", QStyle::SP_FileDialogNewFolder},
                   {"Delete", "Delete record", QStyle::SP_DialogDiscardButton},
                   {"Edit", "Edit record", QStyle::SP_FileDialogDetailedView},
                   {"Post", "Post edit", QStyle::SP_DialogApplyButton},
                   {"Cancel", "Cancel edit", QStyle::SP_DialogCancelButton}};
    for (int i = 0; i < 5; ++i) {
        auto* button = new QToolButton(form_.commentNavigator);
        button->setObjectName(QStringLiteral("commentNavigator") + QLatin1String(buttons[i].name));
        button->setToolTip(QLatin1String(buttons[i].hint));
        button->setIcon(button->style()->standardIcon(buttons[i].icon));
        connect(button, &QToolButton::clicked, this,
                [this, i] { NavigatorButtonClick(static_cast<TNavigatorButton>(i)); });
        bar->addWidget(button);
        buttons_[i] = button;
    }
    bar->addStretch(1);
    form_.commentNavigator->layout()->addItem(bar);
    // Stays disabled until LoadComments enables it for a user with the operator right.
    form_.commentNavigator->setEnabled(false);
    // Dereferences all five entries of buttons_, so it has to follow the loop that fills them.
    UpdateNavigator();

    form_.commentItemsGrid->setColumnCount(3);
    form_.commentItemsGrid->setHeaderLabels(
        {QStringLiteral("Type of comment"), QStringLiteral("Tag ID"), QStringLiteral("Name")});
    connect(form_.commentItemsGrid, &QTreeWidget::currentItemChanged, this, [this] { LoadComments(); });
}

// The page is a child of the form, which deletes it; the hooks can therefore hold the bare
// pointer.
void TCommentsPage::Attach(TVardelMainForm& form) {
    auto* page = new TCommentsPage(form);
    form.hooks.LoadComments = [page] { page->LoadComments(); };
    form.hooks.CloseComments = [page] { page->CloseComments(); };
}

// Insert and Edit need a model at rest, Post and Cancel one with a change under way, and Delete
// just a current row. For an open, empty list at rest only Insert is enabled.
void TCommentsPage::UpdateNavigator() {
    const bool open = model_->IsOpen();
    const bool browse = model_->State() == TCommentsModel::Browse;
    buttons_[nbInsert]->setEnabled(open && browse);
    buttons_[nbDelete]->setEnabled(open && model_->HasCurrent());
    buttons_[nbEdit]->setEnabled(open && browse && model_->HasCurrent());
    buttons_[nbPost]->setEnabled(open && !browse);
    buttons_[nbCancel]->setEnabled(open && !browse);
}

void TCommentsPage::CloseComments() {
    form_.commentsGrid->setEnabled(false);
    model_->Close();
    UpdateNavigator();
}

// The item's id sits in the user data of column 0. An id above 0 is a tag, and 0 stands for the
// location itself: item 17 reads TAGCOMMENTS with TAGID 17, while item 0 at location 5 reads
// COMMENTS with LOCID 5.
void TCommentsPage::LoadComments() {
    form_.UpdateCommandStates();
    if (form_.currentLocationId < 1 || form_.LocationRightOf(form_.currentLocationId) == kRightDenied) {
        return;
    }
    QTreeWidget* items = form_.commentItemsGrid;
    int item = 0;
    if (QTreeWidgetItem* focused = items->currentItem()) {
        item = focused->data(0, Qt::UserRole).toInt();
    } else if (items->topLevelItemCount() > 0) {
        // Focusing the top row loads it through the focus event; this call then loads
        // the location as well.
        items->setCurrentItem(items->topLevelItem(0));
    }
    // Comes after the focus change above, since that runs a whole load of its own; its rows are
    // dropped here before the next ones are read.
    CloseComments();
    const bool tag = item > 0;
    const QString table = tag ? QStringLiteral("TAGCOMMENTS") : QStringLiteral("COMMENTS");
    const QString key = tag ? QStringLiteral("TAGID") : QStringLiteral("LOCID");
    const int id = tag ? item : form_.currentLocationId;
    form_.commentsGrid->setEnabled(true);
    // The right is applied to the whole panel. NavigatorButtonClick tests the same flag, so a
    // direct call is refused too.
    form_.commentNavigator->setEnabled(form_.operatorRight);
    try {
        model_->Load(form_.database.get(), table, key, id, form_.startOfPeriod, form_.endOfPeriod, !tag);
    } catch (const EDatabaseError&) {
        // The grid shows what was read.
    }
    form_.commentsGrid->setColumnHidden(TCommentsModel::KeyColumn, true);
    if (model_->HasCurrent()) {
        // Puts the focus on the text of the first row, so that editing can start there.
        form_.commentsGrid->setCurrentIndex(model_->index(0, TCommentsModel::TextColumn));
    }
    UpdateNavigator();
}

// Each case that fails or is declined returns at once, which leaves out the page's own part. On
// success the order matters: the grid moves to the model's row, the record is completed, the
// buttons are set, and the editor opens last, on the row just focused.
void TCommentsPage::NavigatorButtonClick(TNavigatorButton button) {
    if (!form_.commentNavigator->isEnabled() || !model_->IsOpen()) {
        return;
    }
    QTableView* grid = form_.commentsGrid;
    QString error;
    switch (button) {
        case nbInsert:
            if (!model_->Insert()) {
                return;
            }
            break;
        case nbEdit:
            if (!model_->Edit()) {
                return;
            }
            break;
        case nbPost:
            // The open editor hands its text over first.
            if (QWidget* editor = grid->indexWidget(grid->currentIndex())) {
                QAbstractItemDelegate* delegate = grid->itemDelegateForIndex(grid->currentIndex());
                emit delegate->commitData(editor);
                emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
            }
            if (!model_->Post(error)) {
                Prompt().ShowMessage(&form_, error);
                return;
            }
            break;
        case nbCancel:
            model_->Cancel();
            break;
        case nbDelete:
            // The row is tested first, so no question appears when there is nothing to delete.
            if (!model_->HasCurrent() || !Prompt().Confirm(&form_, QStringLiteral("Delete record?"))) {
                return;
            }
            if (!model_->Delete(error)) {
                Prompt().ShowMessage(&form_, error);
                return;
            }
            break;
    }
    if (model_->HasCurrent()) {
        grid->setCurrentIndex(model_->index(model_->CurrentRow(), TCommentsModel::TextColumn));
    }
    commentNavigatorClick(button);
    UpdateNavigator();
    // The state is asked again because commentNavigatorClick cancels the change when no location
    // is selected; no editor should open then.
    if ((button == nbInsert || button == nbEdit) && model_->State() != TCommentsModel::Browse) {
        grid->edit(grid->currentIndex());
    }
}

void TCommentsPage::commentNavigatorClick(TNavigatorButton button) {
    if (button == nbInsert || button == nbEdit) {
        if (form_.currentLocationId <= 0) {
            model_->Cancel();
            return;
        }
        if (!model_->HasCurrent()) {
            return;
        }
        const QTreeWidgetItem* focused = form_.commentItemsGrid->currentItem();
        const int tagId = focused ? focused->data(0, Qt::UserRole).toInt() : 0;
        // A reference into the model: the assignments below change the row itself.
        TCommentsModel::TRow& record = model_->CurrentRecord();
        // A new record gets its item and the current time; an edited one keeps both.
        if (record.key < 1) {
            record.key = tagId > 0 ? tagId : form_.currentLocationId;
            record.time = Now();
            // The fields were written past the model's own editing path, so the view has to be
            // told to repaint them.
            emit model_->dataChanged(model_->index(model_->CurrentRow(), 0),
                                     model_->index(model_->CurrentRow(), TCommentsModel::TextColumn));
        }
    } else if (button == nbPost && model_->HasCurrent()) {
        // A comment just posted should lie within the period, so that the next load finds it
        // again.
        WidenPeriodTo(model_->CurrentRecord().time);
    }
}

void TCommentsPage::commentsGridColExit() {
    if (model_->HasCurrent()) {
        WidenPeriodTo(model_->CurrentRecord().time);
    }
}

// Does nothing while autoRefresh is on or for a time of 0 or less. The rows are not read again
// here; the new bounds count from the next load.
void TCommentsPage::WidenPeriodTo(TDateTime time) {
    if (form_.autoRefresh != 0 || time <= 0) {
        return;
    }
    if (time < form_.startOfPeriod) {
        form_.startOfPeriod = time;
    }
    // The end is exclusive, so a time equal to it is still outside. Times are counted in days and
    // 1/86400 is one second: a comment at 12:00:00 moves an end of 12:00:00 to 12:00:01.
    if (time >= form_.endOfPeriod) {
        form_.endOfPeriod = time + 1.0 / 86400;
    }
}
