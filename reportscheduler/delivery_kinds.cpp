/*
 * Builds the factory that maps host types to the delivery threads serving them. The scheduler asks
 * it for a thread by the type in the setup, so a new kind of delivery has to be registered here.
 */
#include "reportscheduler/delivery/disk_thread.h"
#include "reportscheduler/delivery/ftp_thread.h"
#include "reportengine/delivery/host_types.h"
#include "reportscheduler/delivery/http_thread.h"
#include "reportscheduler/delivery/smtp_thread.h"
#include "reportscheduler/delivery/tcp_thread.h"
#include "reportscheduler/thread_factory.h"

namespace {

template <typename Kind>
TReportThreadFactory::Maker MakerOf() {
    return [](const TReportThreadSetup& setup) { return std::make_unique<Kind>(setup); };
}

}  // namespace

TReportThreadFactory TReportThreadFactory::Delivery() {
    TReportThreadFactory factory;
    factory.Register(htFolder, MakerOf<reportdelivery::TDiskThread>());
    // One class serves the four FTP variants and gets the setup, whose HostType tells them apart.
    for (int type : {htFtpActive, htFtpPassive, htFtpsActive, htFtpsPassive}) {
        factory.Register(type, MakerOf<TFtpThread>());
    }
    factory.Register(htSmtp, MakerOf<TSmtpThread>());
    factory.Register(htHttp, MakerOf<THttpThread>());
    factory.Register(htHttps, MakerOf<THttpThread>());
    factory.Register(htTcp, MakerOf<TTCPThread>());
    return factory;
}
