/*
 * Turns stored measurements into the History page and puts it on screen. BuildHistoryPage collects
 * the visible tags and a time limit from the main window and passes them to ReadHistoryPage, which
 * wraps an SQL query in a pull function. HistoryPageText calls that function row by row, and the
 * finished text goes back to be saved and shown. The query, the tag lookup and the clock are
 * borrowed by reference through this chain, which works because the reading ends before
 * ReadHistoryPage returns.
 */
#include "desktop/pages/history/history_page.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QStringList>

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/mainwindow/tags/tag_record.h"
#include "desktop/pages/recent/recent_page.h"
#include "desktop/pages/view/page_text.h"
#include "desktop/pages/view/page_view.h"

namespace {

constexpr int kHistoryRightMask = 3840;

// Frees the query however the reading ends.
struct TQueryHolder {
    TVardelDatabase* database;
    TADOQuery* query;
    ~TQueryHolder() { FreeQuery(database, query); }
};

}  // namespace

THistoryPageResult ReadHistoryPage(TVardelDatabase* database, const QString& title, std::vector<TAG*> tags,
                                   TDateTime start, TDateTime end, int groupBy, int viewmode,
                                   std::function<bool()> timeUp) {
    THistoryInput input;
    input.title = title;
    input.tags = std::move(tags);
    input.grouping = THistoryGrouping(groupBy, viewmode);
    input.valueText = NameTableValueText(database);
    input.timeUp = std::move(timeUp);
    TQueryHolder holder{database, NewQuery(database, true)};
    TADOQuery* query = holder.query;
    QHash<int, const TAG*> byId;
    // The tag list holds only the integer ids of the tag records.
    QStringList ids{QStringLiteral("0")};
    for (const TAG* tag : input.tags) {
        ids << QString::number(tag->TagID);
        byId.insert(tag->TagID, tag);
    }
    bool opened = false;
    // The query opens on the first call, not here, so a failing SQL statement throws inside
    // HistoryPageText, which catches it and still closes the page.
    input.next = [&](THistorySample& sample) {
        if (!opened) {
            opened = true;
            query->SetSQL(QStringLiteral(
                              "SELECT TimeOfMeasurement, tagName, tags.TagID,MeasuredValue FROM measurements,tags "
                              "WHERE measurements.tagID=tags.tagID AND timeOfMeasurement>=:startOfPeriod AND "
                              "timeOfMeasurement<:endOfPeriod \n") +
                          QStringLiteral("AND measurements.TAGID IN(") + ids.join(QLatin1Char(',')) +
                          QStringLiteral(")\nORDER BY TimeOfMeasurement, tagName, tags.TagID"));
            const TDateTime widening = input.grouping.Widening();
            SetQueryParam(query->Parameters, QStringLiteral("startOfPeriod"), start - widening, true, 0);
            SetQueryParam(query->Parameters, QStringLiteral("endOfPeriod"), end + widening, true, 0);
            query->Open();
        } else {
            query->Next();
        }
        // Tested after Open as well as after Next, so an empty result ends here before a field is
        // read.
        if (query->Eof()) {
            return false;
        }
        // Fields are read by position, so the order of the SELECT columns must stay in step with
        // these indexes.
        sample.time = query->Fields(0)->AsDateTime();
        sample.tagId = query->Fields(2)->AsInteger();
        const TAG* tag = byId.value(sample.tagId);
        const double stored = query->Fields(3)->AsFloat();
        // A row whose id has no tag in the lookup keeps its stored value; AccumulateValue drops it
        // later.
        sample.value = tag ? tag->ToDisplay(stored) : stored;
        return true;
    };
    return HistoryPageText(input);
}

THistoryPage::THistoryPage(TVardelMainForm& form)
    : QObject(&form), form_(form), view_(new TPageView(form.HistoryBrowser)) {
    // Of finds the page by this name, so both strings must stay equal.
    setObjectName(QStringLiteral("HistoryPage"));
}

// The form is the page's QObject parent and deletes it, so the hook can hold a plain pointer.
void THistoryPage::Attach(TVardelMainForm& form) {
    auto* page = new THistoryPage(form);
    form.hooks.BuildHistoryPage = [page] { page->BuildHistoryPage(); };
}

// Gives null when Attach has not run for this form.
THistoryPage* THistoryPage::Of(TVardelMainForm& form) {
    return form.findChild<THistoryPage*>(QStringLiteral("HistoryPage"), Qt::FindDirectChildrenOnly);
}

void THistoryPage::BuildHistoryPage() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Restores the cursor on exceptions too, since saving the page can throw; Qt stacks override
    // cursors, so each set needs its own restore.
    struct TCursorRestore {
        ~TCursorRestore() { QApplication::restoreOverrideCursor(); }
    } restore;
    std::function<double()> clock = wallClock;
    if (!clock) {
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        clock = [timer] { return timer->nsecsElapsed() / 1e9; };
    }
    const double limit = readLimitSeconds;
    // A negative value means the reading has not begun, so the clock must give 0 or more.
    double began = -1;
    // HistoryPageText asks after fetching a row, so the time spent opening the query is not
    // counted. With a limit of 300 and a first call at 10 seconds, reading goes on at 310 and is
    // cut beyond it.
    const auto timeUp = [&] {
        // The reading begins with the first row.
        if (began < 0) {
            began = clock();
            return false;
        }
        return clock() - began > limit;
    };
    const std::vector<TAG*> tags = VisibleTags(form_, kHistoryRightMask);
    THistoryPageResult result;
    // Without tags the database is left alone, and HistoryPageText gives a page without a table.
    // The input's unset `next` would throw if it were called, but an empty tag list skips the
    // reading loop.
    if (tags.empty()) {
        THistoryInput empty;
        empty.title = form_.TitleLabel->text();
        result = HistoryPageText(empty);
    } else {
        result = ReadHistoryPage(form_.database.get(), form_.TitleLabel->text(), tags, form_.startOfPeriod,
                                 form_.endOfPeriod, form_.groupBy, form_.viewmode, timeUp);
    }
    SaveAndShowPage(*view_, PageFileBytes(result.text), form_.historyPageFileA, form_.historyPageFileB);
    if (result.cut) {
        form_.StatusLabel->setText(QStringLiteral(
            "The history was cut: reading took longer than %1 minutes, later rows are missing.")
                                       .arg(limit / 60.0));
    }
}
