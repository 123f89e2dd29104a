/*
 * Turns rows of tags and recent values into the HTML of the recent values page. RecentPageText
 * writes the head and the table frame and calls Row for each tag that has a value; Row asks
 * RecentStateOf for the alarm states and the gauge width and maps them to style classes. Texts of
 * values and limits come from the caller's valueText function and are escaped before they enter
 * the page. Nothing is kept between calls, and the time is passed in, so equal input gives equal
 * output as long as valueText does too.
 */
#include "desktop/pages/recent/recent_page_text.h"

#include <algorithm>
#include <cmath>

#include "datastore/common/tag_types.h"
#include "datastore/common/utilities.h"
#include "desktop/mainwindow/tags/tag_record.h"
#include "desktop/pages/view/page_text.h"

namespace {

// Counters, states, angles and positions have no meaningful fill level.
bool HasGauge(int tagType) {
    // The last test works by order: every type numbered from kTagTypeAngle upwards goes without a
    // gauge, so the number given to a new type decides this too.
    return tagType != kTagTypeCounter && tagType != kTagTypeStateStep && tagType < kTagTypeAngle;
}

// Writes one cell whose id joins the prefix and the tag id, such as VALUE17, and whose class gains
// _ALARM when alarm is set. The text goes in as it is, so the caller must pass finished HTML.
QString Cell(const char* idPrefix, const QString& id, const char* className, bool alarm, const QString& text) {
    const QString name = QLatin1String(className);
    return QStringLiteral("<td id=\"") + QLatin1String(idPrefix) + id + QStringLiteral("\"class=\"") +
           (alarm ? name + QStringLiteral("_ALARM") : name) + QStringLiteral("\">") + text + QStringLiteral("</td>");
}

// The ten headings and the colspan of 10 must stay in step with the ten cells that Row writes, in
// the same order.
QString TableHead(const QString& title) {
    return QStringLiteral("<table cellspacing=\"0px\" cellpadding=\"0px\">") +
           QStringLiteral("<tr class=\"TITLE\"><td class=\"TITLE\" colspan=\"10\">") + HtmlText(title) +
           QStringLiteral("</td></tr>\r\n") +
           QStringLiteral(
               "<tr><td class=\"HEADERTAG\" id=\"labname\">Tag</td>"
               "<td class=\"HEADERGAUGE\" id=\"labgauge\">Value</td>"
               "<td class=\"HEADERTAG\" id=\"labvalue\">&nbsp;</td>"
               "<td class=\"HEADERTAG\" id=\"labunit\">Unit</td>"
               "<td class=\"HEADERTAG\" id=\"labts\">Timestamp</td>"
               "<td class=\"HEADERTAG\" id=\"labtarget\">Target</td>"
               "<td class=\"HEADERTAG\" id=\"lablolo\">Low-low</td>"
               "<td class=\"HEADERTAG\" id=\"lablo\">Low limit</td>"
               "<td class=\"HEADERTAG\" id=\"labhi\">High limit</td>"
               "<td class=\"HEADERTAG\"id=\"labhihi\">High-high</td>"
               "</tr>\r\n");
}

QString Row(const TAG& tag, const TRecentValue& recent, TDateTime now, const TValueText& valueText) {
    const TRecentState state = RecentStateOf(tag, recent.value, recent.time, now);
    const QString id = QString::number(tag.TagID);
    const auto text = [&](double value) { return HtmlText(valueText(tag, value)); };
    const int flags = recent.modificationFlags;
    // The name cell turns to alarm for either cause; further on, the value cell shows a limit
    // breach alone and the timestamp cell an old value alone.
    QString row = QStringLiteral("<tr><td id=\"TAG") + id + QStringLiteral("\"") +
                  (state.warning || state.stale ? QStringLiteral("class=\"TAG_ALARM\"") : QStringLiteral("class=\"TAG\"")) +
                  QStringLiteral(">") + HtmlText(tag.TagName) + QStringLiteral("</td>");
    row += QStringLiteral("<td class=\"GAUGE\">");
    if (HasGauge(tag.TagType)) {
        // Error is tested first because such a value normally sets both flags: with limits 80 and
        // 90, a value of 95 is above each of them.
        const char* gaugeClass = state.error ? "GAUGEERROR" : state.warning ? "GAUGEWARNING" : "GAUGEOK";
        row += QStringLiteral("<div class=\"GAUGEBODY\"><div id=\"GAUGE") + id + QStringLiteral("\"class=\"") +
               QLatin1String(gaugeClass) + QStringLiteral("\" style=\"width:") + QString::number(state.gaugePercent) +
               QStringLiteral("%\"></div></div></td>");
    } else {
        row += QStringLiteral("&nbsp;</td>");
    }
    row += Cell("VALUE", id, "VALUE", state.warning, text(recent.value));
    row += QStringLiteral("<td id=\"UNIT") + id + QStringLiteral("\" class=\"UNIT\">") + HtmlText(tag.DispUnit) +
           (tag.DispUnit.isEmpty() ? QStringLiteral("&nbsp;") : QString()) + QStringLiteral("</td>");
    row += Cell("TIMESTAMP", id, "TIMESTAMP", state.stale, FormatTimestamp(recent.time));
    // From here on the alarm class marks a pending limit change, not a breach. Flags of 0x28 =
    // 0x08 | 0x20 mark the low-low and the high limit cells.
    row += Cell("TARGET", id, "TARGET", flags & kPendingTarget, text(tag.Target));
    row += Cell("LOLOLIM", id, "LOLOLIM", flags & kPendingLoLo, text(tag.LoLoLim));
    row += Cell("LOLIM", id, "LOLIM", flags & kPendingLo, text(tag.LoLim));
    row += Cell("HILIM", id, "HILIM", flags & kPendingHi, text(tag.HiLim));
    row += Cell("HIHILIM", id, "HIHILIM", flags & kPendingHiHi, text(tag.HiHiLim));
    return row + QStringLiteral("</tr>\r\n");
}

}  // namespace

TRecentState RecentStateOf(const TAG& tag, double value, TDateTime time, TDateTime now) {
    TRecentState state;
    // TimeLim is in days like the difference: 0.5 makes a value stale once it is more than 12
    // hours old. Zero or less turns the check off.
    state.stale = tag.TimeLim > 0 && now - time > tag.TimeLim;
    // An angle is compared in the turn nearest its range, so that 10 reads as 370
    // against limits of a 0..400 range.
    const double compared = tag.TagType == kTagTypeAngle ? WrapAngleNear(value, tag.MaxRange) : value;
    // The comparisons are strict, so a value exactly on a limit raises nothing. A NaN fails all of
    // them and gives neither warning nor error.
    state.warning = compared < tag.LoLim || compared > tag.HiLim;
    state.error = compared < tag.LoLoLim || compared > tag.HiHiLim;
    // An empty or reversed range would divide by zero or turn the scale round; the gauge then
    // stays at 0.
    if (tag.MaxRange > tag.MinRange) {
        // Adding 0.5 before floor rounds to the nearest percent: 3 in a range of 0 to 8 is 37.5
        // and gives 38. The unwrapped value serves here, as angles show no gauge.
        const double percent = std::floor((value - tag.MinRange) / (tag.MaxRange - tag.MinRange) * 100 + 0.5);
        // NaN is caught first, because clamp would let it through and converting it to int is
        // undefined. Values outside the range end at 0 or 100.
        state.gaugePercent = std::isnan(percent) ? 0 : static_cast<int>(std::clamp(percent, 0.0, 100.0));
    }
    return state;
}

QString RecentPageText(const QString& title, const std::vector<TRecentRow>& rows, TDateTime now,
                       const TValueText& valueText) {
    QString page = PageStart(title, QStringLiteral("recentvalues.css")) + QStringLiteral("<body>");
    if (!rows.empty()) {
        page += TableHead(title);
        for (const TRecentRow& row : rows) {
            // Row reads the optional without a check of its own, so tags lacking a value must be
            // passed over here.
            if (row.recent) {
                page += Row(*row.tag, *row.recent, now, valueText);
            }
        }
        page += QStringLiteral("</table>");
    }
    return page + QStringLiteral("</body>");
}
