#include "desktop/pages/history/history_page_text.h"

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

QString TableStart(const THistoryInput& input) {
    QString header = QStringLiteral("<td class=\"HEADERTS\" id=\"labts\">&nbsp;</td>");
    for (const TAG* tag : input.tags) {
        header += QStringLiteral("<td class=\"HEADERTAG\">") + HtmlText(tag->TagName) + QStringLiteral("<br/>") +
                  HtmlText(tag->DispUnit) + QStringLiteral("</td>");
    }
    return QStringLiteral("<table cellspacing=\"0px\" cellpadding=\"0px\" ><tr class=\"TITLE\"><td class=\"TITLE\" "
                          "colspan=\"") +
           QString::number(input.tags.size() + 1) + QStringLiteral("\">") + HtmlText(input.title) +
           QStringLiteral("</td></tr>\r\n<tr class=\"HEADER\">") + header + QStringLiteral("</tr>\r\n");
}

}  // namespace

THistoryRows::THistoryRows(const std::vector<TAG*>& tags, TValueText valueText)
    : tags_(tags), valueText_(std::move(valueText)) {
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
    if (tag->TagType == kTagTypeAngle) {
        tag->histSinSum += std::sin(value * kDegreesToRadians);
        tag->histCosSum += std::cos(value * kDegreesToRadians);
    }
    if (tag->TagType == kTagTypeCounter || tag->TagType == kTagTypeStateStep) {
        tag->histLastValue = value;
    }
}

QString THistoryRows::WriteHistoryRow(TDateTime rowTime) {
    if (rowTime < 0) {
        return QString();
    }
    QString cells;
    bool rowAlarm = false;
    for (TAG* tag : tags_) {
        QString text;
        bool alarm = false;
        if (tag->histCount > 0) {
            double shown = 0;
            double compared = 0;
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
            alarm = compared < tag->LoLim || compared > tag->HiLim;
            rowAlarm = alarm;  // the stamp follows the last tag with values
            text = valueText_(*tag, shown);
        }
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
                    page += row;
                    ++result.rows;
                }
            };
            THistorySample sample;
            bool tableStarted = false;
            TDateTime row = -1;
            while (input.next(sample)) {
                if (!tableStarted) {
                    page += TableStart(input);
                    tableStarted = true;
                }
                if (input.timeUp && input.timeUp()) {
                    result.cut = true;
                    break;
                }
                const TDateTime shifted = grouping.Shifted(sample.time);
                const TDateTime key = grouping.RowOf(shifted);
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
                write(row);
                page += QStringLiteral("</table>\r\n");
            }
        }
    } catch (const std::exception&) {
        // The table stops where it is; the page is closed and shown as far as it got.
    }
    page += QStringLiteral("</body></html>");
    return result;
}
