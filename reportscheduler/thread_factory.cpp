/*
 * Keeps one optional maker per host type and turns a setup into a running thread.
 */
#include "reportscheduler/thread_factory.h"

void TReportThreadFactory::Register(int hostType, Maker maker) {
    if (hostType >= 0 && hostType < kHostTypes) {
        makers_[hostType] = std::move(maker);
    }
}

bool TReportThreadFactory::Serves(int hostType) const {
    return hostType >= 0 && hostType < kHostTypes && makers_[hostType];
}

std::unique_ptr<TReportThread> TReportThreadFactory::Make(const TReportThreadSetup& setup) const {
    if (!Serves(setup.HostType)) {
        return nullptr;
    }
    // Started only after the maker returns, because run calls virtual methods that need the
    // finished derived object. A maker may also return null.
    std::unique_ptr<TReportThread> thread = makers_[setup.HostType](setup);
    if (thread) {
        thread->start();
    }
    return thread;
}
