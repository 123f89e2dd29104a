/*
 * Draws a chart, encodes it as JPEG and, for stored charts, writes it to a file. RenderChartJpeg
 * calls DrawJpeg directly on the main thread; from another thread it queues a shared TRenderJob
 * there and waits on the job's condition variable. RenderChartToJpeg loads the chart on the
 * calling thread, renders it through RenderChartJpeg and saves the bytes.
 */
#include "reportengine/charts/chart_render.h"

#include <QApplication>
#include <QBuffer>
#include <QImageWriter>
#include <QSaveFile>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "datastore/sql/connection.h"
#include "reportengine/charts/chart_drawing.h"
#include "reportengine/charts/stored_chart.h"

namespace {

bool DrawJpeg(const TChartTemplate& chart, int width, int height, QByteArray& jpeg, QString& error,
              TChartRenderStage& stage) {
    // Set before each step, so that after a failure it names the step that failed.
    stage = TChartRenderStage::Drawing;
    const QImage image = DrawChart(chart, width, height, error);
    if (image.isNull()) {
        return false;
    }
    stage = TChartRenderStage::Encoding;
    jpeg.clear();
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(100);
    if (!writer.write(image)) {
        error = QStringLiteral("The chart picture cannot be made a JPEG: ") + writer.errorString();
        return false;
    }
    return true;
}

// One drawing handed to the main thread; shared so that a caller that gave up leaves
// nothing dangling.
struct TRenderJob {
    // A copy, since the main thread may still be drawing after the caller has given up and its own
    // chart is gone. Chart and size are set before the job is queued and then only read; the mutex
    // guards the fields after it.
    TChartTemplate chart;
    int width = 0;
    int height = 0;
    std::mutex mutex;
    std::condition_variable finished;
    bool abandoned = false;
    bool done = false;
    bool ok = false;
    QByteArray jpeg;
    QString error;
    TChartRenderStage stage = TChartRenderStage::Drawing;
};

}  // namespace

bool RenderChartJpeg(const TChartTemplate& chart, int width, int height, QByteArray& jpeg, QString& error,
                     int timeoutMs, TChartRenderStage* failedStage) {
    TChartRenderStage unused;
    TChartRenderStage& stage = failedStage ? *failedStage : unused;
    stage = TChartRenderStage::Drawing;
    QCoreApplication* application = QCoreApplication::instance();
    // The cast also gives null when there is no application object at all, so `application` can be
    // used below.
    if (!qobject_cast<QApplication*>(application)) {
        error = QStringLiteral("Charts can only be drawn in a program with a QApplication");
        return false;
    }
    // Queueing from the main thread would make it wait for a call that only it can run, until the
    // time-out.
    if (QThread::currentThread() == application->thread()) {
        return DrawJpeg(chart, width, height, jpeg, error, stage);
    }
    auto job = std::make_shared<TRenderJob>();
    job->chart = chart;
    job->width = width;
    job->height = height;
    QMetaObject::invokeMethod(
        application,
        [job] {
            {
                // The lock is released before drawing; held throughout, it would keep the waiting
                // caller from returning at its time-out.
                std::lock_guard<std::mutex> lock(job->mutex);
                if (job->abandoned) {
                    return;
                }
            }
            QByteArray bytes;
            QString failure;
            TChartRenderStage reached;
            const bool ok = DrawJpeg(job->chart, job->width, job->height, bytes, failure, reached);
            std::lock_guard<std::mutex> lock(job->mutex);
            job->ok = ok;
            job->jpeg = std::move(bytes);
            job->error = failure;
            job->stage = reached;
            job->done = true;
            job->finished.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(job->mutex);
    // The predicate covers a job finished before the wait began as well as spurious wake-ups. On a
    // time-out `jpeg` is untouched and the stage stays Drawing; a drawing already begun runs on,
    // and its result goes away with the job.
    if (!job->finished.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&job] { return job->done; })) {
        job->abandoned = true;
        error = QStringLiteral("The chart was not drawn within %1 s: the program is busy").arg(timeoutMs / 1000.0);
        return false;
    }
    jpeg = job->jpeg;
    error = job->error;
    stage = job->stage;
    return job->ok;
}

bool RenderChartToJpeg(TVardelDatabase* connection, int locationId, TDateTime periodStart, TDateTime periodEnd,
                       int chartId, const QString& fileName, int width, int height) {
    QString error;
    const auto fail = [&] {
        connection->LastError = NowText() + QLatin1Char(' ') + error;
        return false;
    };
    TStoredChart stored;
    if (!LoadStoredChart(connection, chartId, locationId, periodStart, periodEnd, width, height, stored, error, true)) {
        return fail();
    }
    QByteArray jpeg;
    if (!RenderChartJpeg(stored.Chart, stored.Width, stored.Height, jpeg, error)) {
        return fail();
    }
    QSaveFile file(fileName);
    // Evaluated left to right: commit is reached only after every byte was accepted. Without a
    // commit QSaveFile discards its temporary file.
    if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size() || !file.commit()) {
        error = QStringLiteral("The chart picture %1 cannot be written: %2").arg(fileName, file.errorString());
        return fail();
    }
    return true;
}
