#pragma once

#include <QList>
#include <functional>
#include <utility>

#include "reportengine/charts/chart_queries.h"

// The queries of one chart picture read at the same time, each on a connection of its
// own: a picture of a long period waits for the slowest of its queries instead of for
// all of them in turn.

// What one query gave: each series it feeds (its index in the chart) with its points.
using TChartQueryPoints = QList<std::pair<int, QList<TChartPoint>>>;

// True when a picture's queries may be read that way: a picture (not a view that pages
// through every point) of two or more plain SELECT statements, none of them feeding a
// series another one feeds, on an SQLite or PostgreSQL connection outside a transaction
// (another connection would not see what the transaction changed). Each reads its rows
// as they come (DirectRows), so several at once hold no more than a few rows each.
bool CanReadSideBySide(TVardelDatabase* connection, const QList<TChartQueryText>& queries,
                       const QList<QList<int>>& seriesOfQuery, const TChartQueryRun& run);

// Runs read(reader, n) for every query n: on `connection` and on up to three helper
// threads, each with a connection of its own to the same database (at most four such
// helpers in the whole process; a helper that cannot open its connection takes no
// query). Then hands the outcomes to keep() in query order up to the first query that
// failed, and throws that query's exception, as reading them in turn would have.
void ReadSideBySide(TVardelDatabase* connection, int count,
                    const std::function<TChartQueryPoints(TVardelDatabase* reader, int n)>& read,
                    const std::function<void(const TChartQueryPoints&)>& keep);
