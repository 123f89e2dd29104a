#pragma once

#include <QByteArray>
#include <QString>

#include "datastore/common/date_time.h"
#include "reportengine/charts/chart_template.h"

class TVardelDatabase;

// Chart pictures as JPEG (quality 100), from any thread of a program with a QApplication.
// Qt Charts runs on the main thread only: a call from another thread hands the drawing
// to the main thread with a queued call and waits for the JPEG bytes. When the main
// thread has not drawn the chart within `timeoutMs` the call gives up (and the main
// thread skips the drawing if it has not begun), so a busy main thread cannot hold a
// web request for ever. The main thread must run its event loop for calls from others.

inline constexpr int kChartRenderTimeoutMs = 60000;

// Where a picture failed: drawing (or waiting for the main thread) or JPEG encoding.
enum class TChartRenderStage { Drawing, Encoding };

// The chart drawn at that size as JPEG bytes. False, with the reason in `error` (and the
// stage in `failedStage` when given), when it cannot be drawn or encoded or the time-out
// passed.
bool RenderChartJpeg(const TChartTemplate& chart, int width, int height, QByteArray& jpeg, QString& error,
                     int timeoutMs = kChartRenderTimeoutMs, TChartRenderStage* failedStage = nullptr);

// Renders stored chart `chartId` (LoadStoredChart: its definition, queries and parameters,
// for the location and period; a width or height below 1 takes the chart's WIDTH or
// HEIGHT) into a JPEG file, written under a temporary name and renamed into place; the
// file is only ever a whole JPEG. Queries run on the calling thread with its connection.
// False, with the reason in the connection's LastError, when the chart id is below 1,
// the definition or a query fails, the picture cannot be drawn or the file not written;
// the file is then left as it was.
bool RenderChartToJpeg(TVardelDatabase* connection, int locationId, TDateTime periodStart, TDateTime periodEnd,
                       int chartId, const QString& fileName, int width, int height);
