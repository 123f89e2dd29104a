/*
 * Takes services through creation, lookup, status and deletion, and checks the error code of each
 * refused step. The state of a service comes from its pid file, and what counts is whether a
 * process holds that file, not whether it exists or which pid it contains. Each test uses service
 * names of its own, so they do not disturb one another.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <QFile>

#include "platform/services/service_control.h"
#include "platform/services/service_files.h"
#include "platform/services/service_status_file.h"

namespace qorv::platform {
namespace {

TEST(ServiceLayer, CreateOpenListAndDelete) {
    const ServiceConfig config{"qorvLayerTest", "Layer Test", "/opt/qorv/qorvLayerTestService",
                               ServiceStartType::OnDemand};
    ASSERT_FALSE(CreateService(config).Failed());
    EXPECT_EQ(CreateService(config).code, kServiceExists);
    EXPECT_TRUE(ListServices().contains("qorvLayerTest"));

    const auto opened = OpenService("qorvLayerTest");
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->displayName, "Layer Test");
    EXPECT_EQ(opened->wrapperPath, "/opt/qorv/qorvLayerTestService");
    EXPECT_EQ(opened->startType, ServiceStartType::OnDemand);
    EXPECT_EQ(QueryService("qorvLayerTest").state, ServiceState::Stopped);
    // Stopping a stopped service is an error with its own code, not a silent success.
    EXPECT_EQ(StopService("qorvLayerTest").code, kServiceNotActive);

    ASSERT_FALSE(DeleteService("qorvLayerTest").Failed());
    ServiceError error;
    EXPECT_FALSE(OpenService("qorvLayerTest", &error).has_value());
    EXPECT_EQ(error.code, kServiceDoesNotExist);
    // Once the service is gone, opening, deleting and starting it all give the same code.
    EXPECT_EQ(DeleteService("qorvLayerTest").code, kServiceDoesNotExist);
    EXPECT_EQ(StartService("qorvLayerTest").code, kServiceDoesNotExist);
}

// The list covers an empty name, a path upwards, a slash, a leading dot, two dots inside a name
// and a blank.
TEST(ServiceLayer, NamesThatAreNoPlainFileNameAreRefused) {
    for (const char* name : {"", "../evil", "a/b", ".hidden", "a..b", "with blank"}) {
        EXPECT_EQ(CreateService({name, "x", "/bin/true", ServiceStartType::OnDemand}).code, kServiceInvalidName)
            << name;
        EXPECT_FALSE(OpenService(name).has_value()) << name;
    }
}

TEST(ServiceLayer, APidFileNobodyHoldsReadsStopped) {
    // A wrapper that crashed leaves its pid file, and its pid may belong to another
    // process by now (here: this test's own).
    QFile pid(ServicePidPath("qorvCrashedTest"));
    ASSERT_TRUE(pid.open(QIODevice::WriteOnly));
    pid.write(QByteArray::number(qint64(::getpid())));
    pid.close();
    EXPECT_EQ(ReadServiceStatus("qorvCrashedTest").state, ServiceState::Stopped);
}

TEST(ServiceLayer, AHeldPidFileReadsTheReportedState) {
    ServiceStatusFile holder("qorvHeldTest");
    QString error;
    ASSERT_TRUE(holder.Acquire(&error)) << error.toStdString();
    // Holding the file is enough to read as StartPending, before anything was reported.
    EXPECT_EQ(ReadServiceStatus("qorvHeldTest").state, ServiceState::StartPending);
    ServiceStatus running;
    running.state = ServiceState::Running;
    ASSERT_TRUE(holder.Report(running));
    EXPECT_EQ(ReadServiceStatus("qorvHeldTest").state, ServiceState::Running);
    // The test put no pid into its report; the one read back is that of the holding process.
    EXPECT_EQ(ReadServiceStatus("qorvHeldTest").pid, qint64(::getpid()));

    ServiceStatusFile second("qorvHeldTest");
    // A second holder is refused even within the same process.
    EXPECT_FALSE(second.Acquire(&error));

    // Giving up the hold also removes the pid file, so a clean end leaves nothing behind.
    holder.Release(0);
    EXPECT_EQ(ReadServiceStatus("qorvHeldTest").state, ServiceState::Stopped);
    EXPECT_FALSE(QFile::exists(ServicePidPath("qorvHeldTest")));
}

}  // namespace
}  // namespace qorv::platform
