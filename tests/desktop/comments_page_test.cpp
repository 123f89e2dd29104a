/*
 * Checks the comments page against a live database: the fixture writes comments with plain SQL,
 * opens the main window on a location and drives the page through its navigator buttons and the
 * grid of items. Results are read from the page's model and, where something was written, also
 * with a new query on the stored rows, so a change that stays in memory shows up. StartAt has to
 * run before a test touches page or model, because it fills both pointers from the new window. It
 * also sets the period by which the page loads.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>
#include <cmath>

#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "desktop/comments/comments_model.h"
#include "desktop/comments/comments_page.h"
#include "tests/desktop/support/desktop_window_test.h"
#include "tests/desktop/support/scripted_ui.h"
#include "tests/support/summer_time_zone.h"

namespace {

// Location 101 has two comments before the period (yesterday), tag 1002 one; the
// period is yesterday.
class CommentsPageTest : public qorv::testing::DesktopWindowTest {
protected:
    void SetUp() override {
        DesktopWindowTest::SetUp();
        AddComment("COMMENTS", "LOCID", 101, day - 5, "older");
        AddComment("COMMENTS", "LOCID", 101, day - 3, "latest before the period");
        AddComment("TAGCOMMENTS", "TAGID", 1002, day - 3, "tag comment before the period");
    }
    // The table, its key column and the text column go into the statement as text, since SQL
    // parameters can stand for values but not for names. "COMMENTS" and "LOCID" give INSERT INTO
    // COMMENTS (LOCID, TIMEOFCOMMENT, COMMENT), with COMMENTARY as the last column under dialect
    // 3.
    void AddComment(const QString& table, const QString& key, int id, TDateTime time, const QString& text) {
        TADOQuery query(db);
        query.SetSQL(QStringLiteral("INSERT INTO %1 (%2, TIMEOFCOMMENT, %3) VALUES (:id, :time, :text)")
                         .arg(table, key, db->Dialect == 3 ? "COMMENTARY" : "COMMENT"));
        SetQueryParam(query.Parameters, "id", id, false, 0);
        // The fourth argument marks the value as a date-time; the id and the text pass false.
        SetQueryParam(query.Parameters, "time", time, true, 0);
        SetQueryParam(query.Parameters, "text", text, false, 0);
        query.ExecSQL();
    }
    // The first column of the rows; ":day" is bound to the first day of the period.
    QStringList Stored(const QString& sql) {
        QStringList texts;
        TADOQuery query(db);
        query.SetSQL(sql);
        // Bound for each statement, also for those without a :day, such as the count of site
        // visits.
        SetQueryParam(query.Parameters, "day", day, true, 0);
        query.Open();
        for (; !query.Eof(); query.Next()) {
            texts << query.Fields(0)->AsString();
        }
        return texts;
    }
    // The period is set after the page has become active, so a test that wants the rows of this
    // period calls LoadComments or moves the focus afterwards.
    std::unique_ptr<TVardelMainForm> StartAt(const QString& user, const QString& password, int location = 101) {
        auto form = Start(user, password);
        // EXPECT, because a failing ASSERT returns without a value, which does not compile in a
        // function that returns the form.
        EXPECT_FALSE(form->StartFailed()) << ui.messages.join("|").toStdString();
        form->NavTree->setCurrentItem(form->hooks.FindLocationNode(location));
        form->SetActivePage(TContentPage::Comments);
        form->startOfPeriod = day;
        // The end is exclusive: a comment at exactly day + 1 is outside the period.
        form->endOfPeriod = day + 1;
        form->autoRefresh = 0;
        // The page is a child of the form, so the pointer holds only as long as the caller keeps
        // the returned form.
        page = form->findChild<TCommentsPage*>();
        model = page->Model();
        return form;
    }
    void Focus(TVardelMainForm& form, int itemRow) {
        form.commentItemsGrid->setCurrentItem(form.commentItemsGrid->topLevelItem(itemRow));
    }
    QStringList Texts() const {
        QStringList texts;
        for (int i = 0; i < model->rowCount(); ++i) {
            texts << model->Row(i).text;
        }
        return texts;
    }
    // Writes through the model's edit role instead of the cell editor. A failing ASSERT leaves
    // just this helper; the calling test goes on.
    void Type(TVardelMainForm& form, const QString& text) {
        const QModelIndex cell = model->index(model->CurrentRow(), TCommentsModel::TextColumn);
        ASSERT_TRUE(model->setData(cell, text, Qt::EditRole));
    }

    // Declared before day, so that the zone exists when the initializer of day asks for the
    // current time.
    qorv::testing::TSummerTimeZone zone;
    // Midnight at the start of yesterday, counted in days: with Now() at 45000.7 it is 44999, and
    // day + 0.5 is noon of that day.
    TDateTime day = std::floor(Now()) - 1;
    TCommentsPage* page = nullptr;
    TCommentsModel* model = nullptr;
};

// The period starts out empty, so the location shows the newer of its two earlier comments, day -
// 3 and not day - 5.
TEST_P(CommentsPageTest, LocationFallsBackToItsLatestCommentButTagsDoNot) {
    auto form = StartAt(fixture.administratorName, fixture.administratorPassword);
    page->LoadComments();
    EXPECT_EQ(model->Table(), "COMMENTS");
    EXPECT_EQ(Texts(), QStringList{"latest before the period"});
    EXPECT_TRUE(form->commentsGrid->isColumnHidden(TCommentsModel::KeyColumn));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal, Qt::DisplayRole), "Timestamp");
    EXPECT_EQ(model->headerData(2, Qt::Horizontal, Qt::DisplayRole), "Text");

    // Inserted out of order and with one on the end of the period. The load has to sort by time,
    // leave out the one at day + 1, and drop the earlier comment now that the period has its own.
    AddComment("COMMENTS", "LOCID", 101, day + 0.5, "in the period");
    AddComment("COMMENTS", "LOCID", 101, day + 0.25, "earlier in the period");
    AddComment("COMMENTS", "LOCID", 101, day + 1, "at the end");
    page->LoadComments();
    EXPECT_EQ(Texts(), QStringList({"earlier in the period", "in the period"}));

    Focus(*form, 2);  // the tag row of 1002 loads through the focus change
    EXPECT_EQ(form->commentItemsGrid->topLevelItem(2)->data(0, Qt::UserRole).toInt(), 1002);
    EXPECT_EQ(model->Table(), "TAGCOMMENTS");
    // The tag has a comment at day - 3, so zero rows means that no earlier comment stands in for
    // the empty period.
    EXPECT_EQ(model->rowCount(), 0);

    // A location without any comment shows an empty grid.
    form->NavTree->setCurrentItem(form->hooks.FindLocationNode(103));
    page->LoadComments();
    EXPECT_EQ(model->Table(), "COMMENTS");
    EXPECT_EQ(model->rowCount(), 0);
}

TEST_P(CommentsPageTest, NewCommentGetsNowAndWidensThePeriodUnlessAutoRefresh) {
    auto form = StartAt(fixture.administratorName, fixture.administratorPassword);
    Focus(*form, 2);
    ASSERT_TRUE(page->NavigatorButton(TCommentsPage::nbInsert)->isEnabled());
    // Taken before the click, so that the time given to the new comment can be held between two
    // readings of the clock.
    const TDateTime before = Now();
    page->NavigatorButton(TCommentsPage::nbInsert)->click();
    ASSERT_EQ(model->State(), TCommentsModel::Inserting);
    EXPECT_EQ(model->CurrentRecord().key, 1002);
    const TDateTime time = model->CurrentRecord().time;
    // Times count in days, so 0.001 / 86400 is one millisecond, the amount by which the stamp may
    // lie before the first reading.
    EXPECT_GE(time, before - 0.001 / 86400);
    EXPECT_LE(time, Now());
    Type(*form, "pump serviced");
    page->NavigatorButton(TCommentsPage::nbPost)->click();
    EXPECT_EQ(model->State(), TCommentsModel::Browse);
    EXPECT_EQ(Stored("SELECT COMMENT FROM TAGCOMMENTS WHERE TAGID=1002 ORDER BY TIMEOFCOMMENT"),
              QStringList({"tag comment before the period", "pump serviced"}));
    EXPECT_EQ(form->startOfPeriod, day);
    // The comment is from today, past the old end at day + 1. The end moves to one second (1 /
    // 86400 of a day) after it, which brings the comment inside a period whose end is exclusive.
    EXPECT_DOUBLE_EQ(form->endOfPeriod, time + 1.0 / 86400);

    // With auto refresh on the period is left alone.
    form->autoRefresh = 5;
    // Put back to the old end, because the first half of the test moved it and a second widening
    // could not be told apart.
    form->endOfPeriod = day + 1;
    Focus(*form, 0);
    page->NavigatorButton(TCommentsPage::nbInsert)->click();
    EXPECT_EQ(model->CurrentRecord().key, 101);
    Type(*form, "site visit");
    page->NavigatorButton(TCommentsPage::nbPost)->click();
    EXPECT_EQ(form->endOfPeriod, day + 1);
    EXPECT_EQ(Stored("SELECT COUNT(*) FROM COMMENTS WHERE LOCID=101 AND COMMENT='site visit'"), QStringList{"1"});

    // The folder has to exist first, since saving an image does not create it.
    QDir().mkpath(QORV_SCREENSHOT_DIR);
    form->resize(1000, 600);
    qorv::testing::ShowAndSettle(*form, 100);
    form->grab().save(QStringLiteral(QORV_SCREENSHOT_DIR) + "/comments_page.png");
}

TEST_P(CommentsPageTest, EditsAndDeletesNameTheStoredRowAndTheEditorStopsAtTheColumnLength) {
    // Two comments with the same location and time, so these two values cannot tell the rows
    // apart. The edit and the delete below must each still hit one row.
    AddComment("COMMENTS", "LOCID", 101, day + 0.5, "first");
    AddComment("COMMENTS", "LOCID", 101, day + 0.5, "twin at the same time");
    auto form = StartAt(fixture.administratorName, fixture.administratorPassword);
    page->LoadComments();
    ASSERT_EQ(model->rowCount(), 2);
    form->commentsGrid->setCurrentIndex(model->index(1, TCommentsModel::TextColumn));
    page->NavigatorButton(TCommentsPage::nbEdit)->click();
    ASSERT_EQ(model->State(), TCommentsModel::Editing);
    auto* editor = qobject_cast<QLineEdit*>(form->commentsGrid->indexWidget(form->commentsGrid->currentIndex()));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->maxLength(), TCommentsModel::kTextLength);
    const QModelIndex cell = model->index(1, TCommentsModel::TextColumn);
    // The limit is kept twice: the editor stops typing at it, and the model refuses a text that is
    // one character longer.
    EXPECT_FALSE(model->setData(cell, QString(TCommentsModel::kTextLength + 1, 'x'), Qt::EditRole));
    // Set in the open editor and not in the model, so posting has to fetch the text from the
    // editor first. Exactly the maximum length must pass without a message.
    editor->setText(QString(TCommentsModel::kTextLength, 'y'));
    page->NavigatorButton(TCommentsPage::nbPost)->click();
    EXPECT_EQ(ui.messages, QStringList());
    // The bound on :day leaves out the two older comments of SetUp, and sorting by text puts
    // "first" ahead of the row of y's.
    const QString sql = "SELECT COMMENT FROM COMMENTS WHERE LOCID=101 AND TIMEOFCOMMENT>=:day ORDER BY COMMENT";
    EXPECT_EQ(Stored(sql),
              QStringList({"first", QString(TCommentsModel::kTextLength, 'y')}));

    // Cancel puts the row back; delete asks and removes only the current row.
    page->NavigatorButton(TCommentsPage::nbEdit)->click();
    Type(*form, "changed my mind");
    page->NavigatorButton(TCommentsPage::nbCancel)->click();
    EXPECT_EQ(model->Row(1).text, QString(TCommentsModel::kTextLength, 'y'));
    form->commentsGrid->setCurrentIndex(model->index(0, TCommentsModel::TextColumn));
    EXPECT_EQ(model->CurrentRow(), 0);
    ui.answers = {true};
    page->NavigatorButton(TCommentsPage::nbDelete)->click();
    EXPECT_EQ(ui.questions, QStringList{"Delete record?"});
    EXPECT_EQ(Texts(), QStringList{QString(TCommentsModel::kTextLength, 'y')});
    EXPECT_EQ(Stored(sql), QStringList{QString(TCommentsModel::kTextLength, 'y')});
}

TEST_P(CommentsPageTest, VisitorsReadButDoNotEditAndDeniedLocationsLoadNothing) {
    db->Execute("INSERT INTO LOCATIONUSERS (LOCID, USERID, ACCESSRIGHT) VALUES (102, 2, 2)");
    // Lies inside the period, so an empty grid at 102 cannot come from a lack of comments.
    AddComment("COMMENTS", "LOCID", 102, day + 0.5, "behind closed doors");
    auto form = StartAt(fixture.viewerName, fixture.viewerPassword);
    page->LoadComments();
    EXPECT_EQ(Texts(), QStringList{"latest before the period"});
    EXPECT_FALSE(form->commentNavigator->isEnabled());
    // Calls the handler directly, because a click on a disabled button does nothing. The handler
    // itself has to refuse the insert and leave the one row alone.
    page->NavigatorButtonClick(TCommentsPage::nbInsert);
    EXPECT_EQ(model->State(), TCommentsModel::Browse);
    EXPECT_EQ(model->rowCount(), 1);

    QTreeWidgetItem* denied = form->hooks.FindLocationNode(102);
    if (denied) {
        // Closes what the first location loaded, so that an open model at the end can only come
        // from the denied location.
        page->CloseComments();
        form->NavTree->setCurrentItem(denied);
        ASSERT_EQ(form->currentLocationId, 102);
        page->LoadComments();
    } else {
        form->currentLocationId = 102;  // a location the tree does not even offer
        page->CloseComments();
        page->LoadComments();
    }
    EXPECT_FALSE(model->IsOpen());
    EXPECT_EQ(model->rowCount(), 0);
}

// The TEST_P cases above run only through an instantiation of their suite.
QORV_INSTANTIATE_DATABASE_TEST(CommentsPageTest);

}  // namespace
