/*
 * Writes the History page as HTML from a stream of time-ordered samples. HistoryPageText gives
 * each sample a row key and lets THistoryRows collect values until the key grows, then writes the
 * collected row and starts the next. The running sums live in the TAG objects themselves, so two
 * pages must not be built over the same tags at once. Whether the table is long is known only at
 * the end, so the fixed header and column widths are inserted into the finished text afterwards.
 */
#include "desktop/pages/history/history_page_text.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "datastore/common/tag_types.h"
#include "datastore/common/utilities.h"
#include "desktop/mainwindow/tags/tag_record.h"
#include "desktop/pages/view/page_text.h"

namespace {

constexpr double kDegreesToRadians = 0.017453333333333335;

void ResetAccumulators(TAG& tag) {
    tag.histCount = 0;
    tag.histSum = tag.histSinSum = tag.histCosSum = tag.histLastValue = 0;
}

// SplitIntoParts skips this tag by its length to insert the column group, so TableStart must begin
// with exactly this text.
constexpr char kTableTag[] = "<table cellspacing=\"0px\" cellpadding=\"0px\" >";
// The timestamp's characters ("dd-mmm-yyyy hh:nn:ss").
constexpr int kTimestampLength = 20;

// The classes C0, C1 and so on match the width rules SplitIntoParts writes; C0 is the timestamp
// column.
QString ColumnGroup(std::size_t columns) {
    QString text = QStringLiteral("<colgroup>");
    for (std::size_t i = 0; i < columns; ++i) {
        text += QStringLiteral("<col class=\"C%1\"/>").arg(i);
    }
    return text + QStringLiteral("</colgroup>");
}

// Ends a part (or the header) and starts the next part's table.
QString NextPart(std::size_t columns) {
    // Closes one table and div and leaves a new pair open. The first one written between rows
    // closes a div that SplitIntoParts adds only later, at the header's end.
    return QStringLiteral("</table></div>\r\n<div class=\"HISTPART\">") + QLatin1String(kTableTag) +
           ColumnGroup(columns);
}

// What a long table gets once it is known to be long: the header in a table that stays
// in view, the rows' tables with their column classes and the style of both.
void SplitIntoParts(QString& page, qsizetype headerEnd, qsizetype tableStart, const std::vector<int>& longest) {
    // Widths in digit widths, with room for wider letters and the cells' padding.
    QString style = QStringLiteral("<style>\r\ndiv.HISTHEAD {position:sticky; top:0px; z-index:1; background-color:#FFFFFF;}\r\n"
                                   "div.HISTPART {content-visibility:auto; contain-intrinsic-size:auto %1px;}\r\n")
                        .arg(kHistoryRowsPerPart * 20);
    int total = 0;
    for (std::size_t i = 0; i < longest.size(); ++i) {
        // A fifth more than the longest text plus 3, in integer arithmetic: 20 characters give 24
        // + 3 = 27, and 7 give 8 + 3 = 11.
        const int width = longest[i] * 6 / 5 + 3;
        total += width;
        style += QStringLiteral("col.C%1 {width:%2ch;}\r\n").arg(i).arg(width);
    }
    // Fixed layout with one common total width keeps the columns of the separate tables lined up.
    style += QStringLiteral("div.HISTHEAD table, div.HISTPART table {table-layout:fixed; width:%1ch;}\r\n</style>\r\n")
                 .arg(total);
    // From the back, so that the earlier positions hold.
    page.insert(headerEnd, NextPart(longest.size()));
    page.insert(tableStart + qsizetype(qstrlen(kTableTag)), ColumnGroup(longest.size()));
    page.insert(tableStart, QStringLiteral("<div class=\"HISTHEAD\">"));
    // The earliest position of all, so it is handled last; without a body tag the style goes to
    // the very start.
    const qsizetype body = page.indexOf(QLatin1String("<body>"));
    page.insert(body < 0 ? 0 : body, style);
}

QString TableStart(const THistoryInput& input) {
    QString header = QStringLiteral("<td class=\"HEADERTS\" id=\"labts\">&nbsp;</td>");
    for (const TAG* tag : input.tags) {
        header += QStringLiteral("<td class=\"HEADERTAG\">") + HtmlText(tag->TagName) + QStringLiteral("<br/>") +
                  HtmlText(tag->DispUnit) + QStringLiteral("</td>");
    }
    // The title spans the tag columns and the timestamp column, so 4 tags give a colspan of 5.
    return QLatin1String(kTableTag) + QStringLiteral("<tr class=\"TITLE\"><td class=\"TITLE\" colspan=\"") +
           QString::number(input.tags.size() + 1) + QStringLiteral("\">") + HtmlText(input.title) +
           QStringLiteral("</td></tr>\r\n<tr class=\"HEADER\">") + header + QStringLiteral("</tr>\r\n");
}

}  // namespace

// Keeps a reference to `tags`, so the caller's vector must outlive this object. The reset clears
// what an earlier page left in the tags, for example one that was cut or failed. If two columns
// share a TagID, the later one receives the values.
THistoryRows::THistoryRows(const std::vector<TAG*>& tags, TValueText valueText)
    : tags_(tags), longest_(tags.size(), 0), valueText_(std::move(valueText)) {
    for (TAG* tag : tags_) {
        ResetAccumulators(*tag);
        byId_.insert(tag->TagID, tag);
    }
}

void THistoryRows::AccumulateValue(int tagId, double value) {
    TAG* tag = byId_.value(tagId);
    if (!tag) {
        return;
    }
    ++tag->histCount;
    tag->histSum += value;
    // Angles are averaged as directions: 350 and 10 have a plain mean of 180, but their sines
    // cancel and their cosines add up to about 1.97, which points to 0.
    if (tag->TagType == kTagTypeAngle) {
        tag->histSinSum += std::sin(value * kDegreesToRadians);
        tag->histCosSum += std::cos(value * kDegreesToRadians);
    }
    // Simply overwritten, so the last value is right only if samples arrive in time order.
    if (tag->TagType == kTagTypeCounter || tag->TagType == kTagTypeStateStep) {
        tag->histLastValue = value;
    }
}

QString THistoryRows::WriteHistoryRow(TDateTime rowTime) {
    // HistoryPageText starts with a row time of -1, so its first write gives nothing.
    if (rowTime < 0) {
        return QString();
    }
    QString cells;
    bool rowAlarm = false;
    for (std::size_t column = 0; column < tags_.size(); ++column) {
        TAG* tag = tags_[column];
        QString text;
        bool alarm = false;
        // A tag without values gets a blank cell and leaves the row's alarm state as it was; the
        // test also keeps the divisions below from dividing by zero.
        if (tag->histCount > 0) {
            double shown = 0;
            double compared = 0;
            // Samples 2, 3 and 7 show as 12 for a quantity, as 7 for a counter or state step and
            // as 4 in the default case. `shown` becomes the text, while `compared` is what the
            // limits are tested against; the two can differ for angles.
            switch (tag->TagType) {
                case kTagTypeQuantity:
                    shown = compared = tag->histSum;
                    break;
                case kTagTypeCounter:
                case kTagTypeStateStep:
                    shown = compared = tag->histLastValue;
                    break;
                case kTagTypeAngle:
                    shown = BearingOf(tag->histSinSum / tag->histCount, tag->histCosSum / tag->histCount);
                    compared = WrapAngleNear(shown, tag->MaxRange);
                    break;
                default:
                    shown = compared = tag->histSum / tag->histCount;
                    break;
            }
            // The limits themselves are still in range: with limits 0 and 10, a value of 10 raises
            // no alarm and 10.1 does.
            alarm = compared < tag->LoLim || compared > tag->HiLim;
            rowAlarm = alarm;  // the stamp follows the last tag with values
            text = valueText_(*tag, shown);
            // Measured before HTML escaping, so entities do not widen the column.
            longest_[column] = std::max(longest_[column], static_cast<int>(text.size()));
        }
        // Done for every column, so the next row starts from zero and gap rows come out blank.
        ResetAccumulators(*tag);
        cells += QStringLiteral("<td class=\"") + (alarm ? QStringLiteral("TAG_ALARM") : QStringLiteral("TAG")) +
                 QStringLiteral("\">") + (text.isEmpty() ? QStringLiteral("&nbsp;") : HtmlText(text)) +
                 QStringLiteral("</td>");
    }
    return QStringLiteral("<tr><td class=\"") + (rowAlarm ? QStringLiteral("TS_ALARM") : QStringLiteral("TS")) +
           QStringLiteral("\">") + FormatTimestamp(rowTime) + QStringLiteral("</td>") + cells +
           QStringLiteral("</tr>\n");
}

THistoryPageResult HistoryPageText(THistoryInput& input) {
    THistoryPageResult result;
    QString& page = result.text;
    page = PageStart(input.title, QStringLiteral("history.css")) + QStringLiteral("<body>\r\n");
    const THistoryGrouping& grouping = input.grouping;
    try {
        if (!input.tags.empty()) {
            THistoryRows rows(input.tags, input.valueText);
            const auto write = [&](TDateTime rowTime) {
                const QString row = rows.WriteHistoryRow(rowTime);
                if (!row.isEmpty()) {
                    // A new part starts just before rows 501, 1001 and so on, so no empty part is
                    // left after exactly 500 rows.
                    if (result.rows > 0 && result.rows % kHistoryRowsPerPart == 0) {
                        page += NextPart(input.tags.size() + 1);
                    }
                    page += row;
                    ++result.rows;
                }
            };
            THistorySample sample;
            bool tableStarted = false;
            qsizetype tableStart = 0, headerEnd = 0;
            TDateTime row = -1;
            while (input.next(sample)) {
                // Waits for the first sample, so a period without measurements gets no table. The
                // two positions are kept for SplitIntoParts.
                if (!tableStarted) {
                    tableStart = page.size();
                    page += TableStart(input);
                    headerEnd = page.size();
                    tableStarted = true;
                }
                // The sample just fetched is dropped, but the row collected so far is still
                // written after the loop.
                if (input.timeUp && input.timeUp()) {
                    result.cut = true;
                    break;
                }
                const TDateTime shifted = grouping.Shifted(sample.time);
                const TDateTime key = grouping.RowOf(shifted);
                // A sample with the current key skips this loop and joins the row. A larger key
                // first writes the collected row; with gaps shown, blank rows follow up to the new
                // key. If NextRow steps by 1, going from 10 to 13 writes 10 with its values, then
                // 11 and 12 blank. The test for row > 0 stops the initial -1 from being stepped
                // forward all the way to the first key.
                while (row < key) {
                    write(row);
                    if (grouping.ShowGaps() && row > 0) {
                        row = grouping.NextRow(row);
                        continue;
                    }
                    break;
                }
                row = key;
                rows.AccumulateValue(sample.tagId, sample.value);
            }
            if (tableStarted) {
                // The last row has no later sample to trigger its writing.
                write(row);
                page += QStringLiteral("</table>\r\n");
                // Uses the same bound as the part breaks: 500 rows stay one plain table, while 501
                // have had one break and need the split.
                if (result.rows > kHistoryRowsPerPart) {
                    page += QStringLiteral("</div>\r\n");
                    // Braces make this one element holding 20, the timestamp column's entry, not
                    // twenty elements.
                    std::vector<int> longest{kTimestampLength};
                    for (std::size_t i = 0; i < input.tags.size(); ++i) {
                        const TAG* tag = input.tags[i];
                        // The name and unit count too, because the header cells share the column's
                        // width.
                        longest.push_back(std::max({rows.LongestTexts()[i], static_cast<int>(tag->TagName.size()),
                                                    static_cast<int>(tag->DispUnit.size())}));
                    }
                    // Text has only been appended since the two positions were taken, so they
                    // still hold.
                    SplitIntoParts(page, headerEnd, tableStart, longest);
                }
            }
        }
    } catch (const std::exception&) {
        // The table stops where it is; the page is closed and shown as far as it got.
    }
    page += QStringLiteral("</body></html>");
    return result;
}
