#include "datastore/values/tag_value_store.h"

#include <QThread>
#include <exception>
#include <mutex>

#include "datastore/values/calculated_tags.h"
#include "datastore/sql/connection.h"
#include "datastore/values/measurement_store.h"
#include "datastore/values/measurement_writer.h"

namespace {

constexpr int kFailurePauseMs = 1000;
constexpr int kMostFailuresKeptOpen = 10;
// Recalculations stop at this nesting level.
constexpr int kDeepestRecalculation = 10;

constexpr int kLogRecentOnly = 0x01;
constexpr int kLogClip = 0x02;
constexpr int kLogSkip = 0x04;

std::mutex pauseMutex;
std::function<void(int)> failurePause;

void PauseAfterFailure() {
    std::function<void(int)> pause;
    {
        std::lock_guard lock(pauseMutex);
        pause = failurePause;
    }
    if (pause) {
        pause(kFailurePauseMs);
    } else {
        QThread::msleep(kFailurePauseMs);
    }
}

}  // namespace

void SetStoreFailurePause(std::function<void(int milliseconds)> pause) {
    std::lock_guard lock(pauseMutex);
    failurePause = std::move(pause);
}

void CountFailedStore(TVardelDatabase* database) {
    PauseAfterFailure();
    if (++database->SaveFailures > kMostFailuresKeptOpen) {
        TMeasurementWriter::Of(database)->ConnectionClosing();
        database->Close();
    }
}

bool StoreTagValue(TVardelDatabase* database, int tagId, TDateTime time, double value, bool recentOnly,
                   int depth) {
    // A batch whose rows could not be written is lost as a whole; its further values
    // fail at once (the failure was counted when it happened).
    const QString& batchFailure = TMeasurementWriter::Of(database)->BatchFailure();
    if (!batchFailure.isEmpty()) {
        database->LastError =
            NowText() + QStringLiteral(" Failed to save record! Exception: ") + batchFailure;
        return false;
    }

    bool ok = false;
    try {
        const QString errorBefore = database->LastError;
        const TInsertSpeeder* settings = database->GetInsertSpeeder(tagId);
        if (!settings) {
            if (database->LastError == errorBefore) {
                database->LastError = NowText() + QStringLiteral(" No insert speeder found for TagID: ") +
                                      QString::number(tagId);
            }
        } else if (settings->CalcDisabled) {
            ok = true;
        } else {
            // Copied: the recalculation below may refresh or drop the cached settings.
            const int logFlags = settings->LogFlags;
            const double minRange = settings->MinRange;
            const double maxRange = settings->MaxRange;
            const int inputRefCount = settings->InputRefCount;
            // NaN compares false both ways: skipped, or clipped to MINRANGE.
            const bool inRange = value >= minRange && value <= maxRange;
            if ((logFlags & kLogSkip) && !inRange) {
                ok = true;
            } else {
                if (logFlags & kLogClip) {
                    if (!(value >= minRange)) {
                        value = minRange;
                    } else if (value > maxRange) {
                        value = maxRange;
                    }
                }
                const bool keepRecentOnly = recentOnly || (logFlags & kLogRecentOnly) != 0;
                ok =
                    SaveMeasurement(database, tagId, time, value, settings->FactorMode, settings->Factor,
                                    settings->Offset, settings->CnvTableId, keepRecentOnly, settings->MaxAge);
                if (ok && inputRefCount > 0 && depth < kDeepestRecalculation) {
                    // The value is stored whatever becomes of the tags calculated from it: a
                    // dependant that fails is reported (CalculationFailureLog) and costs
                    // only its own values; it does not count as a failed store.
                    database->SaveFailures = 0;
                    RecalculateDependants(database, tagId, time, keepRecentOnly, depth + 1);
                }
            }
        }
    } catch (const std::exception& error) {
        database->LastError = NowText() + QStringLiteral(" Failed to save record! Exception: ") +
                              QString::fromUtf8(error.what());
        ok = false;
    }

    if (ok) {
        database->SaveFailures = 0;
    } else {
        CountFailedStore(database);
    }
    return ok;
}
