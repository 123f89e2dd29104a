/*
 * Builds the page of newest values and keeps it refreshed. A build picks the grid's tags the user
 * may see, reads one recent record per tag, has RecentPageText turn the rows into HTML, then saves
 * and shows the result through the page view. Attach ties this to the window's BuildRecentPage
 * hook, where exceptions become status text. The refresh timer is stopped before the build and
 * started after it, with the next due time set in between.
 */
#include "desktop/pages/recent/recent_page.h"

#include <QHash>
#include <QLabel>
#include <QPair>
#include <cmath>
#include <memory>

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_error.h"
#include "datastore/sql/query_params.h"
#include "datastore/values/name_table_lookup.h"
#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/mainwindow/tags/tags_grid.h"
#include "desktop/pages/view/page_text.h"
#include "desktop/pages/view/page_view.h"

namespace {

constexpr int kRecentRightMask = 240;

QString ErrorText(const std::exception& error) {
    // A database error carries its text as a QString; what() of other exceptions is bytes and is
    // decoded with the local encoding.
    if (const auto* database = dynamic_cast<const EDatabaseError*>(&error)) {
        return database->Message();
    }
    return QString::fromLocal8Bit(error.what());
}

}  // namespace

std::vector<TAG*> VisibleTags(TVardelMainForm& form, int rightMask) {
    std::vector<TAG*> visible;
    // Without a tags grid the list stays empty, and the page then has no table. The pointers are
    // the grid's own, so the list may be used only while those tags exist.
    if (const auto* grid = form.findChild<TTagsGrid*>()) {
        for (TAG* tag : grid->Tags()) {
            if (form.HasDisplayRight(tag->DISPLAYRIGHT, rightMask)) {
                visible.push_back(tag);
            }
        }
    }
    return visible;
}

TValueText NameTableValueText(TVardelDatabase* database) {
    // A page asks for the same few texts of a name table over and over (a state tag of
    // a week has ten thousand values): each is read from the database once per page.
    constexpr int kMaxRemembered = 4096;
    // Held by a shared pointer because the returned function can be copied: all copies then fill
    // and read the same store, which goes away with the last of them.
    auto remembered = std::make_shared<QHash<QPair<int, double>, QString>>();
    return [database, remembered](const TAG& tag, double value) {
        // A NaN never equals itself, so as a key it would not be found again and would add a new
        // entry on every call. Tags without a name table skip the store as well.
        if (tag.nameTableID <= 0 || std::isnan(value)) {
            return LookupNameTableItem(database, value, tag.nameTableID, tag.TagType, tag.Decimals, true, false);
        }
        // The key holds the tag and not its name table, since the lookup also depends on the tag's
        // type and decimals.
        const QPair<int, double> key(tag.TagID, value);
        const auto found = remembered->constFind(key);
        if (found != remembered->constEnd()) {
            return *found;
        }
        const QString text =
            LookupNameTableItem(database, value, tag.nameTableID, tag.TagType, tag.Decimals, true, false);
        // Once full, the store still answers for the texts it has; new ones are looked up on each
        // call.
        if (remembered->size() < kMaxRemembered) {
            remembered->insert(key, text);
        }
        return text;
    };
}

// The form is the parent and so deletes the page with itself. The object name set here is what Of
// searches for among the form's direct children.
TRecentPage::TRecentPage(TVardelMainForm& form)
    : QObject(&form), form_(form), view_(new TPageView(form.RecentBrowser)) {
    setObjectName(QStringLiteral("RecentPage"));
}

void TRecentPage::Attach(TVardelMainForm& form) {
    auto* page = new TRecentPage(form);
    // Also run by the refresh timer, outside page switching: a failure goes to the
    // status line here.
    form.hooks.BuildRecentPage = [page, &form] {
        try {
            page->BuildRecentPage();
        } catch (const std::exception& error) {
            form.ShowStatus(QStringLiteral("Exception : ") + ErrorText(error));
        }
    };
}

TRecentPage* TRecentPage::Of(TVardelMainForm& form) {
    return form.findChild<TRecentPage*>(QStringLiteral("RecentPage"), Qt::FindDirectChildrenOnly);
}

std::vector<TRecentRow> TRecentPage::ReadRows(const std::vector<TAG*>& tags) {
    std::vector<TRecentRow> rows;
    if (tags.empty()) {
        return rows;
    }
    TVardelDatabase* database = form_.database.get();
    TADOQuery* query = NewQuery(database, true);
    query->MaxRecords = 1;
    for (TAG* tag : tags) {
        TRecentRow row;
        row.tag = tag;
        // A tag that fails is reported and shows no row; the others go on.
        try {
            // One query object serves all tags, so the previous tag's result is closed before the
            // statement and parameter are set again.
            query->Close();
            query->SetSQL(QStringLiteral(
                "SELECT RECENTVALUES.TimeOfMeasurement, RECENTVALUES.MeasuredValue, TAGS.ModificationFlags "
                "FROM RECENTVALUES INNER JOIN TAGS ON RECENTVALUES.TAGID = TAGS.TAGID WHERE TAGS.TAGID=:tagID"));
            SetQueryParam(query->Parameters, QStringLiteral("tagId"), tag->TagID, false, 0);
            query->Open();
            if (!query->Eof()) {
                TRecentValue recent;
                recent.time = query->Fields(0)->AsDateTime();
                // RecentStateOf compares this value directly with the tag's limits, so the
                // conversion to display units has to happen here.
                recent.value = tag->ToDisplay(query->Fields(1)->AsFloat());
                recent.modificationFlags = query->Fields(2)->AsInteger();
                row.recent = recent;
            }
        } catch (const std::exception& error) {
            form_.ShowStatus(ErrorText(error));
        }
        // Also reached after a failure or an empty result. The row then has no recent value and
        // RecentPageText leaves it out, but it still counts towards showing the table head.
        rows.push_back(row);
    }
    FreeQuery(database, query);
    return rows;
}

void TRecentPage::BuildRecentPage() {
    form_.TagRefreshTimer.stop();
    const std::vector<TRecentRow> rows = ReadRows(VisibleTags(form_, kRecentRightMask));
    // One reading of the clock for the whole page, so that every row's age is judged against the
    // same moment.
    const TDateTime now = clock();
    const QString page =
        RecentPageText(form_.TitleLabel->text(), rows, now, NameTableValueText(form_.database.get()));
    SaveAndShowPage(*view_, PageFileBytes(page), form_.recentPageFileA, form_.recentPageFileB);
    // The clock is read again, so the interval counts from the end of the build and a slow build
    // does not shorten the pause.
    form_.nextRefreshAt = clock() + form_.refreshInterval;
    form_.TagRefreshTimer.start();
}
