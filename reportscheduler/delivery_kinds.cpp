#include "reportscheduler/thread_factory.h"

TReportThreadFactory TReportThreadFactory::Delivery() {
    TReportThreadFactory factory;
    return factory;
}
