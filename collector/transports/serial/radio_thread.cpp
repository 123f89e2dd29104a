/*
 * Runs the radio collector's worker loop. Each pass either opens the port or reads what has come
 * and feeds it to the frame reader, whose callback writes good frames as import files. The pass
 * ends in one verdict, which decides whether an error is reported or a shown one is declared
 * solved. ErrorText carries the reason from the failing step to that report.
 */
#include "collector/transports/serial/radio_thread.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QThread>

#include "collector/core/auto_reset_event.h"
#include "collector/core/collector_core.h"
#include "collector/core/import_file_names.h"
#include "unattended/status_display.h"
#include "collector/transports/serial/radio_frames.h"
#include "collector/transports/serial/radio_import_file.h"
#include "collector/transports/serial/serial_ports.h"

namespace {

constexpr qint64 kRadioReadBuffer = 16384;
// How long one wait for input lasts at most, so that a stop is seen soon.
constexpr int kReadSliceMs = 50;

}  // namespace

// The base, PortName and BaudRate take their values before `setup` is moved from, because setup_
// is declared, and so initialised, after them.
TRadioThread::TRadioThread(TRadioThreadSetup setup)
    : TCollectorThread(QStringLiteral("RadioCollector"), setup.Messenger, setup.ImportDirectory, nullptr,
                       setup.StatusDisplay, setup.ErrorDisplay, kPollInterval),
      PortName(setup.PortName),
      BaudRate(setup.BaudRate),
      setup_(std::move(setup)) {
    // The default clock must be in place before Start, since the thread calls it for every file it
    // writes.
    if (!setup_.Clock) {
        setup_.Clock = [] { return Now(); };
    }
    Start();
}

TRadioThread::~TRadioThread() {
    // The thread must end here: once the base destructor runs, setup_ and the other members that
    // Execute uses are already gone.
    StopAndWait();
}

void TRadioThread::Execute() {
    SendHeartbeat();
    ShowStatus(StatusLine(QStringLiteral("Radio Collector Started")));
    QElapsedTimer sinceHeartbeat;
    sinceHeartbeat.start();
    QSerialPort port;
    // The reader lives outside the loop, so a frame cut by the end of one read is completed by a
    // later one.
    TRadioFrameReader reader(ImportModules());
    while (!Terminated()) {
        TVerdict verdict = TVerdict::None;
        try {
            if (!port.isOpen()) {
                ++openAttempts_;
                verdict = OpenCollectorPort(port, PortName, BaudRate, kRadioReadBuffer, ErrorText) ? TVerdict::Good
                                                                                                     : TVerdict::Failed;
            } else {
                QByteArray bytes;
                // Bytes already buffered are read at once, because the wait returns only for new
                // ones.
                if (port.bytesAvailable() > 0 || port.waitForReadyRead(kReadSliceMs)) {
                    bytes = port.read(kRadioReadBuffer);
                } else if (port.error() == QSerialPort::ReadError || port.error() == QSerialPort::ResourceError) {
                    // The device went away (unplugged, the line hung up): open it afresh.
                    ErrorText = QStringLiteral("Radio Collector exception: reading %1 failed!").arg(PortName);
                    port.close();
                    verdict = TVerdict::Failed;
                } else {
                    // A quiet line ends the wait with a time-out error, which is no failure. The
                    // reader then gets an empty array and does nothing.
                    port.clearError();
                }
                reader.Add(bytes, [&](const TRadioFrame& frame) {
                    const TVerdict handled = HandleFrame(frame);
                    // One read may complete several frames. A failure among them outlasts later
                    // successes: good, failed, good gives Failed.
                    if (handled != TVerdict::None && verdict != TVerdict::Failed) {
                        verdict = handled;
                    }
                });
            }
        } catch (const std::exception& e) {
            ErrorText = QStringLiteral("Radio Collector exception: %1!").arg(QString::fromLocal8Bit(e.what()));
            verdict = TVerdict::Failed;
        }
        // A pass without a verdict leaves a shown error standing; it takes a written file or an
        // opened port to solve it.
        if (verdict == TVerdict::Good && ErrorShown) {
            ReportSolved();
        } else if (verdict == TVerdict::Failed) {
            ReportError();
        }
        // This also follows a read failure, which closed the port, so the reopening waits as long
        // as a retry after a failed open.
        if (!port.isOpen()) {
            WaitBeforeRetry();
        }
        // The limit is 60 * 1000 = 60000 ms. It is checked once a pass, so a retry wait can delay
        // the heartbeat.
        if (sinceHeartbeat.elapsed() > kPollInterval * 1000) {
            SendHeartbeat();
            sinceHeartbeat.restart();
        }
    }
    port.close();
}

void TRadioThread::WaitBeforeRetry() {
    if (CollectEvent) {
        CollectEvent->WaitFor(setup_.RetryWaitMs);
        return;
    }
    QElapsedTimer waited;
    waited.start();
    // Without an event the wait is cut into naps of 20 ms, so that a stop need not sit out the
    // whole minute.
    while (waited.elapsed() < setup_.RetryWaitMs && !Terminated()) {
        QThread::msleep(20);
    }
}

TRadioThread::TVerdict TRadioThread::HandleFrame(const TRadioFrame& frame) {
    switch (frame.Outcome) {
    case TRadioFrame::ChecksumError:
        // The expected value is padded to four digits, 0x2F as 002F, to compare with the four
        // characters received.
        ShowStatus(QString::asprintf("Checksum Error, got: %s, expected: %04X",
                                     frame.ChecksumReceived.constData(), frame.ChecksumExpected));
        return TVerdict::None;
    case TRadioFrame::TooLong:
        ShowStatus(StatusLine(QStringLiteral("Radio frame longer than %1 bytes dropped")
                                  .arg(TRadioFrameReader::kMaxFrameBytes)));
        return TVerdict::None;
    case TRadioFrame::Good:
        break;
    }
    // A header such as QORV_North has only two parts and leaves the serial number empty. Such a
    // frame, or one without data lines, is passed over without a status or an error.
    if (frame.SerialNumber.isEmpty() || frame.DataLines.isEmpty()) {
        return TVerdict::None;
    }
    ShowStatus(StatusLine(QStringLiteral("Processing Radio date received from: ") + frame.SerialNumber));
    QString path;
    if (!WriteRadioImportFile(ImportDirectory, frame, setup_.Clock(), path, ErrorText)) {
        return TVerdict::Failed;
    }
    return TVerdict::Good;
}

std::unique_ptr<TWorkerThread> CreateRadioThread(TCollectorCore& core) {
    const TCollectorSettings& settings = core.Settings();
    TRadioThreadSetup setup;
    setup.Messenger = core.Messenger();
    setup.ImportDirectory = settings.importdir;
    setup.StatusDisplay = core.ThreadStatusDisplay();
    setup.ErrorDisplay = &core.ErrorDisplay();
    setup.PortName = settings.radioport;
    setup.BaudRate = settings.radiorate;
    // The constructor starts the thread, so it is already running when it is returned. The setup
    // holds raw pointers obtained from the core; what they point to must outlive the thread.
    return std::make_unique<TRadioThread>(std::move(setup));
}
