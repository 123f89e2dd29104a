// The Map page between rebuilds: tag cells changed in place, and the browser polled for
// readiness, requests and the frames' refreshes.

#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/mainwindow/tags/tag_record.h"
#include "desktop/map/browser/map_scripts.h"
#include "desktop/map/map_page.h"
#include "desktop/pages/recent/recent_page.h"
#include "desktop/pages/view/page_view.h"

namespace {

// Every exception of the data store carries its message as UTF-8.
QString ErrorText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

QString FileUrl(const QString& file) {
    return QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
}

QString ChartFrameId(int id) {
    return QStringLiteral("CHART") + QString::number(id);
}

QString ReportFrameId(int id) {
    return QStringLiteral("REP") + QString::number(id);
}

bool Due(const TMapItem& item, TDateTime now) {
    return now >= item.NextRefresh;
}

void ScheduleNext(TMapItem& item, TDateTime now) {
    item.NextRefresh = now + item.RefreshRate / 86400.0;
}

}  // namespace

void TMapPage::RefreshMapValues() {
    TVardelDatabase* database = form_.database.get();
    if (!database) {
        return;
    }
    const TDateTime now = clock();
    const TMapValueText valueText = ValueText();
    QJsonArray cells;
    TADOQuery* query = NewQuery(database, true);
    query->MaxRecords = 1;
    for (TAG* tag : VisibleTags(form_, kMapRightMask)) {
        // A tag that fails is reported; the others go on.
        try {
            query->Close();
            query->SetSQL(QStringLiteral(
                "select TimeOfMeasurement, MeasuredValue, ModificationTime, ModificationFlags from recentvalues, tags "
                "WHERE recentvalues.TAGID=TAGS.TAGID AND TAGS.TAGID=:tagID"));
            SetQueryParam(query->Parameters, QStringLiteral("tagId"), tag->TagID, false, 0);
            query->Open();
            std::optional<TMapRecentRow> row;
            if (!query->Eof()) {
                row = TMapRecentRow{query->Fields(0)->AsDateTime(), query->Fields(1)->AsFloat(),
                                    query->Fields(2)->AsDateTime(), query->Fields(3)->AsInteger()};
            }
            ApplyMapRecentValue(*tag, row, now);
            // Without a value the cells keep what they show.
            if (row && poll_.documentReady) {
                cells.append(MapCellJson(tag->TagID, MapTagCells(*tag, valueText)));
            }
        } catch (const std::exception& error) {
            form_.ShowStatus(ErrorText(error));
        }
    }
    FreeQuery(database, query);
    if (!cells.isEmpty()) {
        Ask(MapCellsScript(cells), nullptr);
    }
    form_.nextRefreshAt = clock() + form_.refreshInterval;
}

void TMapPage::Ask(const QString& script, std::function<void(const QVariant&)> answered) {
    QWebEnginePage* page = view_->Browser()->page();
    if (!answered) {
        page->runJavaScript(script);
        return;
    }
    // An answer about a page that was written again since, or after the page object
    // went, is dropped.
    QPointer<TMapPage> self(this);
    const int generation = generation_;
    page->runJavaScript(script, [self, generation, answered](const QVariant& value) {
        if (self && self->generation_ == generation) {
            answered(value);
        }
    });
}

void TMapPage::PollMapBrowser() {
    if (handling_) {
        return;
    }
    const TDateTime now = clock();
    switch (NextMapPollStep(poll_, now)) {
        case TMapPollStep::Wait:
            return;
        case TMapPollStep::Rebuild:
            BuildMapPage();
            return;
        case TMapPollStep::Ask:
            break;
    }
    // The frames due for a refresh are looked for in the same question, so that the
    // answer that first finds the document ready also finds them.
    TMapPollQuestion question;
    for (const auto& report : reports_) {
        if (report->ActionReady) {
            question.reportFrames << report->Body;
        } else if (!report->Bound && Due(*report, now)) {
            question.bindReports << ReportFrameId(report->Id);
        }
    }
    for (const auto& chart : charts_) {
        if (!chart->Bound && Due(*chart, now)) {
            question.bindCharts << ChartFrameId(chart->Id);
        }
    }
    poll_.askedAt = now;
    Ask(MapPollScript(question), [this](const QVariant& value) {
        poll_.askedAt = 0;
        PollAnswered(ParseMapPollAnswer(value));
    });
}

void TMapPage::PollAnswered(const TMapPollAnswer& answer) {
    const TDateTime now = clock();
    if (!answer.ready) {
        // A page that was ready and lost its document (the browser navigated away) waits
        // for a new build like a page that never loaded.
        poll_.documentReady = false;
        if (MapPageLoadOverdue(poll_.builtAt, now)) {
            BuildMapPage();
        }
        return;
    }
    poll_.documentReady = true;
    // One request per tick; the frames wait for the next.
    if (!answer.action.isEmpty()) {
        if (actionHandler) {
            handling_ = true;
            try {
                actionHandler(answer.action);
            } catch (const std::exception& error) {
                form_.ShowStatus(QStringLiteral("Exception : ") + ErrorText(error));
            } catch (...) {
            }
            handling_ = false;
        }
        return;
    }
    for (const auto& report : reports_) {
        if (answer.boundReports.contains(ReportFrameId(report->Id))) {
            report->Bound = true;
            report->FrameElement = report->ContentWindow = report->Body = ReportFrameId(report->Id);
            report->ActionReady = true;
        }
    }
    for (const auto& chart : charts_) {
        if (answer.boundCharts.contains(ChartFrameId(chart->Id))) {
            chart->Bound = true;
            chart->Element = ChartFrameId(chart->Id);
        }
    }
    RefreshFrames(now);
}

void TMapPage::RefreshFrames(TDateTime now) {
    TMapFrameRefresh refresh;
    for (const auto& chart : charts_) {
        // A frame not found yet is looked for again on the next tick.
        if (!Due(*chart, now) || !chart->Bound) {
            continue;
        }
        if (RenderChart(*chart)) {
            refresh.charts.append(QJsonObject{{QStringLiteral("id"), chart->Element},
                                              {QStringLiteral("src"), FileUrl(chart->FileName)}});
        }
        ScheduleNext(*chart, now);
    }
    for (const auto& report : reports_) {
        if (!Due(*report, now) || !report->Bound) {
            continue;
        }
        // A report that fails keeps its frame as it is.
        try {
            if (report->ParsesXml) {
                QString xml;
                if (reportXmlWriter && reportXmlWriter(report->Id, xml)) {
                    refresh.parse.append(QJsonObject{{QStringLiteral("id"), report->ContentWindow},
                                                     {QStringLiteral("xml"), xml}});
                }
            } else {
                bool edgeModeAllowed = true;
                if (RenderReport(*report, edgeModeAllowed)) {
                    refresh.reload.append(QJsonObject{{QStringLiteral("id"), report->FrameElement},
                                                      {QStringLiteral("src"), FileUrl(report->FileName)}});
                }
            }
        } catch (...) {
        }
        ScheduleNext(*report, now);
    }
    if (refresh.IsEmpty()) {
        return;
    }
    poll_.askedAt = now;
    Ask(MapFrameRefreshScript(refresh), [this](const QVariant&) { poll_.askedAt = 0; });
}
