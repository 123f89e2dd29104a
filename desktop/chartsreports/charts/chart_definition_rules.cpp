/*
 * Holds the chart editor's calculations on a draft, apart from any form. The time of the fixed
 * period is read by position from its text, and FixedPeriodOfDraft joins it with the days;
 * SplitFixedPeriod goes the other way. The query functions keep queries and series bindings in
 * step through the component name, which carries a suffix from a counter that is only raised here.
 */
#include "desktop/chartsreports/charts/chart_definition_rules.h"

#include <cmath>

#include "datastore/common/utilities.h"

namespace {

// The leading number of a two-character part ("12abc" style input gives its digits).
int FixedPeriodPart(const QString& time, int from) {
    // A position past the end gives an empty part and so 0: "12" reads as 12:00:00. A sign is
    // kept, so "-1" gives -1, which FixedPeriodTimeOfDay refuses.
    bool ok = false;
    const int value = time.mid(from, 2).trimmed().toInt(&ok);
    return ok ? value : 0;
}

// Name "Load" with counter 7 gives "Load_Q007" before ToIdentifier.
QString QueryComponentName(const QString& name, int counter) {
    return ToIdentifier(QString::asprintf("%s_Q%03d", name.toUtf8().constData(), counter));
}

}  // namespace

double FixedPeriodTimeOfDay(const QString& time) {
    const int hours = FixedPeriodPart(time, 0);
    const int minutes = FixedPeriodPart(time, 3);
    const int seconds = FixedPeriodPart(time, 6);
    if (hours < 0 || minutes < 0 || seconds < 0 || minutes > 59 || seconds > 59 || hours > 24 ||
        (hours == 24 && (minutes > 0 || seconds > 0))) {
        return 0;
    }
    return (hours * 3600.0 + minutes * 60.0 + seconds) / 86400.0;
}

double FixedPeriodOfDraft(const TChartDefinitionDraft& draft) {
    if (!draft.UseFixedPeriod) {
        return 0;
    }
    const double time = FixedPeriodTimeOfDay(draft.FixedTime);
    // A time of 0 may mean midnight or an invalid text, so the parts are looked at again. With 3
    // days "00:00:00" gives 3, but "12:75:00" gives 0.
    const bool zeroTime = FixedPeriodPart(draft.FixedTime, 0) == 0 && FixedPeriodPart(draft.FixedTime, 3) == 0 &&
                          FixedPeriodPart(draft.FixedTime, 6) == 0;
    if (time <= 0 && !zeroTime) {
        return 0;  // an invalid time voids the whole value
    }
    return draft.FixedDays + time;
}

void SplitFixedPeriod(double days, int& wholeDays, QString& time) {
    wholeDays = static_cast<int>(std::floor(days));
    // Rounding can reach a full day: 2.999999 gives 86400 seconds, which carries to 3 days and
    // "00:00:00".
    long long seconds = std::llround((days - wholeDays) * 86400.0);
    if (seconds >= 86400) {
        ++wholeDays;
        seconds = 0;
    }
    time = QString::asprintf("%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

void ApplyDisplayShortcuts(std::array<bool, 6>& checks) {
    // Read before it is cleared below; when both shortcuts are checked, Anybody wins.
    const bool anybody = checks[0];
    if (!anybody && !checks[5]) {
        return;
    }
    checks[0] = false;
    checks[5] = !anybody;
    for (int role = 1; role <= kChartDisplayRoles; ++role) {
        checks[role] = anybody;
    }
}

void AddDraftQuery(TChartDefinitionDraft& draft, const QString& name, const QString& sql, int baseTimeout,
                   int dayTimeout) {
    ++draft.QueryCounter;
    draft.Queries.append({name, sql, baseTimeout, dayTimeout, QueryComponentName(name, draft.QueryCounter)});
}

void ChangeDraftQuery(TChartDefinitionDraft& draft, int index, const QString& name, const QString& sql,
                      int baseTimeout, int dayTimeout) {
    if (index < 0 || index >= draft.Queries.size()) {
        return;
    }
    TChartDraftQuery& query = draft.Queries[index];
    ++draft.QueryCounter;
    const QString renamed = QueryComponentName(name, draft.QueryCounter);
    // The bindings must move to the new component name before `query` is overwritten, as the old
    // name is needed to find them.
    for (TChartDraftBinding& binding : draft.Bindings) {
        if (binding.QueryComponent.compare(query.ComponentName, Qt::CaseInsensitive) == 0) {
            binding.QueryComponent = renamed;
        }
    }
    query = {name, sql, baseTimeout, dayTimeout, renamed};
}

void CloneDraftQuery(TChartDefinitionDraft& draft, int index) {
    if (index < 0 || index >= draft.Queries.size()) {
        return;
    }
    // A copy, since appending to the same list may move its elements.
    const TChartDraftQuery source = draft.Queries[index];
    AddDraftQuery(draft, (QStringLiteral("Clone of: ") + source.Name).left(40), source.Sql, source.BaseTimeout,
                  source.DayTimeout);
}

bool DeleteDraftQuery(TChartDefinitionDraft& draft, int index) {
    if (index < 0 || index >= draft.Queries.size() || QueryFeedsSeries(draft, index)) {
        return false;
    }
    const QString component = draft.Queries[index].ComponentName;
    draft.Bindings.removeIf([&](const TChartDraftBinding& binding) {
        return binding.QueryComponent.compare(component, Qt::CaseInsensitive) == 0;
    });
    draft.Queries.removeAt(index);
    return true;
}
