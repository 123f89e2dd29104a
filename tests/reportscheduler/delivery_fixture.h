#pragma once

// One report delivered by a real delivery kind: report 1 of the scheduler fixture, whose
// stylesheet writes the text of its parameter BODY, built and handed to the thread that
// the program's factory makes for the host type.

#include <QDeadlineTimer>
#include <functional>

#include "reportengine/delivery/host_types.h"
#include "tests/reportscheduler/scheduler_fixture.h"

namespace qorv::testing {

class DeliveryTest : public SchedulerTest {
protected:
    struct Outcome {
        double State = kTaskWaiting;
        QString ErrorText;
        bool Delivered() const { return State == kTaskDelivered; }
    };

    void SetUp() override {
        SchedulerTest::SetUp();
        AddHost(1, 0, "/nowhere");
        AddReport(1, 1, BaseTime() - 2 * kMinute, BaseTime() - kMinute);
        SetStylesheetText(":BODY");
        Run("INSERT INTO REPORTPARAMS (REPORTID, PARNAME, PARTYPE, PARVALUE, PARDESCRIPTION) VALUES "
            "(1, 'BODY', 1, 'report', '')");
    }
    void TearDown() override {
        thread.reset();
        SchedulerTest::TearDown();
    }

    // The stylesheet writes this text (plain characters only).
    void SetStylesheetText(const QString& text) {
        const QString xsl =
            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
            "<xsl:output method=\"text\" media-type=\"text/plain\"/><xsl:template match=\"/\">" +
            text + "</xsl:template></xsl:stylesheet>";
        SetReport(1, "REPORTFILE=:xsl", {{"xsl", xsl.toUtf8()}});
    }
    // The value of the parameter BODY, which the stylesheet writes (at most 64 characters).
    void SetBody(const QString& body) {
        Run("UPDATE REPORTPARAMS SET PARVALUE=:v WHERE REPORTID=1", {{"v", body}});
    }
    void SetHost(int type, const QString& address, const QString& user = {}, const QString& code = {},
                 const QString& password = {}) {
        Run("UPDATE REPORTHOSTS SET HOSTTYPE=:t, HOSTADR=:a, USERNAME=:u, USERCODE=:c, USERPSW=:p WHERE HOSTID=1",
            {{"t", type}, {"a", address}, {"u", user}, {"c", code}, {"p", password}});
    }

    // The thread for the host type (kept between deliveries of one test).
    TReportThread& Thread(int hostType) {
        if (!thread) {
            TReportThreadSetup setup;
            setup.Tasks = &tasks;
            setup.HostType = hostType;
            setup.ConnectionString = testDatabase->ConnectionString();
            setup.Clock = [this] { return clock.load(); };
            setup.IdleWaitMs = 10;
            setup.TlsCaFile = QStringLiteral(QORV_TEST_SUPPORT_DIR) + "/certs/test_ca.pem";
            if (adjustSetup) {
                adjustSetup(setup);
            }
            thread = TReportThreadFactory::Delivery().Make(setup);
        }
        return *thread;
    }

    // Queues report 1 with these file-name settings and waits for the thread's outcome.
    Outcome Deliver(int hostType, const QString& fileName = "R.txt", int mode = 0, const QString& addressee = {}) {
        tasks.Clear();
        tasks.Locked([&](TReportTaskList::Tasks& list) {
            list.append(new TReportTask(1, 101, 1, hostType, "Report 1", mode, fileName, "", "", addressee,
                                        BaseTime() - 2 * kMinute, BaseTime() - kMinute, 2, 1, -1, clock.load()));
        });
        Thread(hostType);
        QDeadlineTimer deadline(60000);
        Outcome outcome;
        while (!deadline.hasExpired()) {
            outcome = tasks.Locked([](TReportTaskList::Tasks& list) {
                return Outcome{list.first()->State, list.first()->ErrorText};
            });
            if (outcome.State != kTaskWaiting) {
                break;
            }
            QThread::msleep(10);
        }
        return outcome;
    }

    TReportTaskList tasks;
    std::function<void(TReportThreadSetup&)> adjustSetup;
    std::unique_ptr<TReportThread> thread;
};

}  // namespace qorv::testing
