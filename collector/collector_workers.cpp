#include "collector/core/collector_core.h"
#include "collector/core/config_transfer_scan.h"
#include "collector/core/disk_thread.h"
#include "collector/core/store_thread.h"
#include "collector/core/worker_thread.h"
#include "collector/transports/ftp/archiver.h"
#include "collector/transports/ftp/forwarder.h"
#include "collector/transports/ftp/ftp_collector.h"
#include "collector/transports/mail/pop_thread.h"
#include "collector/transports/serial/radio_thread.h"
#include "collector/transports/serial/sms_thread.h"
#include "collector/transports/tcp/tcp_server.h"

// Where the collector's workers are made. Each slot is filled by the issue that builds
// that thread; the start-up creates a thread only when its slot has a factory and the
// settings switch it on (PlanCollectorThreads). A factory gets the core and hands each
// thread what it needs: Messenger(), Settings(), PointQueue(), StationTable(),
// ForwardHosts(), ThreadStatusDisplay() (none in a service without standard output; the
// forwarder gets &StatusDisplay()), &ErrorDisplay(), ConfigTransferDir(),
// ConnectionThreads().
TCollectorCore::Workers DefaultCollectorWorkers() {
    TCollectorCore::Workers workers;
    workers.Create[TCollectorCore::StoreThread] = CreateStoreThread;
    workers.Create[TCollectorCore::DiskThread] = CreateDiskThread;
    workers.Create[TCollectorCore::ForwardThread] = CreateForwardThread;
    workers.Create[TCollectorCore::TcpServer] = CreateTcpServer;
    workers.Create[TCollectorCore::FtpThread] = CreateFtpThread;
    workers.Create[TCollectorCore::ArcThread] = CreateArchiver;
    workers.Create[TCollectorCore::PopThread] = CreatePopThread;
    workers.Create[TCollectorCore::SmsThread] = CreateSmsThread;
    workers.Create[TCollectorCore::RadioThread] = CreateRadioThread;
    workers.ScanConfigTransferDir = [](TCollectorCore& core) {
        ScanConfigTransferDir(core.ConfigTransferDir(), core.StationTable());
    };
    return workers;
}
