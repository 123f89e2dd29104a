#pragma once

#include <QObject>

#include "datastore/common/date_time.h"

class QToolButton;
class TCommentsModel;
class TVardelMainForm;

// The Comments page: the comments of the location or of one of its tags for the
// period, read and (for operators) written in place through the navigator.
class TCommentsPage : public QObject {
    Q_OBJECT
public:
    enum TNavigatorButton { nbInsert, nbDelete, nbEdit, nbPost, nbCancel };

    explicit TCommentsPage(TVardelMainForm& form);

    static void Attach(TVardelMainForm& form);

    // Loads the comments of the focused item of the item list for the period.
    void LoadComments();
    void CloseComments();
    // Carries out the navigator button's action on the rows, then what the page adds.
    void NavigatorButtonClick(TNavigatorButton button);
    // What the page adds after the navigator's own action.
    void commentNavigatorClick(TNavigatorButton button);
    void commentsGridColExit();

    TCommentsModel* Model() const { return model_; }
    QToolButton* NavigatorButton(TNavigatorButton button) const { return buttons_[button]; }

private:
    void UpdateNavigator();
    // Widens the period to a comment's time while the period does not follow the clock.
    void WidenPeriodTo(TDateTime time);

    TVardelMainForm& form_;
    TCommentsModel* model_;
    QToolButton* buttons_[5] = {};
    int loading_ = 0;
};
