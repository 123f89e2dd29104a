// Reports POSTed to a web server over HTTP and HTTPS.
#include <gtest/gtest.h>

#include <httplib.h>

#include <mutex>
#include <thread>

#include "reportscheduler/delivery/http_thread.h"
#include "tests/reportscheduler/delivery_fixture.h"

namespace {

using qorv::testing::DeliveryTest;

// A loopback listener that records each POST and answers with the status its first path
// segment names ("/204/x" answers 204).
class TPostListener {
public:
    struct Request {
        std::string path;
        std::string contentType;
        std::string authorization;
        std::string body;
    };

    explicit TPostListener(bool tls) {
        const std::string certs = QORV_TEST_SUPPORT_DIR "/certs/";
        server_ = tls ? std::make_unique<httplib::SSLServer>((certs + "ftp_server.pem").c_str(),
                                                             (certs + "ftp_server.key").c_str())
                      : std::make_unique<httplib::Server>();
        // Handlers run on the server's own threads while the test reads the records, so requests_
        // is touched only with mutex_ held.
        server_->Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back({request.path, request.get_header_value("Content-Type"),
                                     request.get_header_value("Authorization"), request.body});
            }
            // atoi stops at the first character that is no digit: "/200/in/R 1.txt" gives 200. A
            // path without a leading number gives 0, and anything below 200 is answered with 200.
            const int status = std::atoi(request.path.substr(1).c_str());
            response.status = status >= 200 ? status : 200;
            if (response.status == 302) {
                response.set_header("Location", "/200/elsewhere");
            }
        });
        // Binding comes before the thread starts, so the port the system picked is stored by the
        // time the constructor returns.
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // Waits at most 60 s (6000 x 10 ms) for the accept loop. Without this a short test could
        // reach stop() before the loop runs, and the destructor's join() could then wait for a
        // loop that nobody ends.
        for (int wait = 0; wait < 6000 && !server_->is_running(); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~TPostListener() {
        // stop() makes listen_after_bind return, which lets join() end. Both must be over before
        // the members go, since the handlers use requests_ and mutex_.
        server_->stop();
        thread_.join();
    }
    int Port() const { return port_; }
    // Hands out a copy, so a test can look through it without the lock.
    std::vector<Request> Requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::vector<Request> requests_;
};

TEST(HttpReportUrl, ThePortIsAlwaysWrittenAndThePathSitsBeforeTheFileName) {
    struct Case {
        bool https;
        const char* address;
        const char* file;
        const char* url;
    };
    // A missing port becomes 80 for HTTP and 443 for HTTPS, while a given port and path are kept.
    // In the file name the space turns into %20 and the ampersand into %26.
    const Case cases[] = {
        {false, "example.org", "R.txt", "http://example.org:80/R.txt"},
        {true, "https://example.org/", "R.txt", "https://example.org:443/R.txt"},
        {false, "example.org:8080/in/box", "a b&c.txt", "http://example.org:8080/in/box/a%20b%26c.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(THttpThread::ReportUrl(c.https, c.address, c.file), c.url);
    }
}

class HttpDelivery : public DeliveryTest {};

TEST_P(HttpDelivery, APostCarriesTheReportItsTypeAndTheLoginAndTheStatusDecides) {
    TPostListener listener(false);
    SetHost(htHttp, QStringLiteral("127.0.0.1:%1/200/in").arg(listener.Port()), "", "user", "secret");
    SetBody("the report");
    ASSERT_TRUE(Deliver(htHttp, "R 1.txt").Delivered());
    ASSERT_EQ(listener.Requests().size(), 1u);
    const auto request = listener.Requests().front();
    // The URL carries the space as %20 and the listener's library decodes the path, so the record
    // shows a plain space again.
    EXPECT_EQ(request.path, "/200/in/R 1.txt");
    EXPECT_EQ(request.contentType, "text/plain");
    EXPECT_EQ(request.authorization, "Basic " + QByteArray("user:secret").toBase64().toStdString());
    EXPECT_EQ(request.body, "the report");

    struct Case {
        const char* path;
        bool delivered;
        const char* status;
    };
    // 204 shows that success is not tied to 200 alone. For a failure the response's status line
    // becomes the error text.
    const Case cases[] = {{"204", true, ""}, {"302", false, "HTTP/1.1 302 Found"},
                          {"500", false, "HTTP/1.1 500 Internal Server Error"}};
    for (const Case& c : cases) {
        SetHost(htHttp, QStringLiteral("127.0.0.1:%1/%2").arg(listener.Port()).arg(c.path));
        const auto outcome = Deliver(htHttp);
        EXPECT_EQ(outcome.Delivered(), c.delivered) << c.path;
        if (!c.delivered) {
            EXPECT_EQ(outcome.ErrorText, c.status);
        }
    }
    EXPECT_EQ(listener.Requests().back().authorization, "");  // no login: none sent
    // One post from the first delivery and one for each of the three cases, so a failed delivery
    // is not sent a second time.
    EXPECT_EQ(listener.Requests().size(), 4u);                 // the redirect was not followed
}

TEST_P(HttpDelivery, HttpsVerifiesTheServerAgainstTheConfiguredCa) {
    TPostListener listener(true);
    SetHost(htHttps, QStringLiteral("localhost:%1/200").arg(listener.Port()));
    SetBody("secret report");
    ASSERT_TRUE(Deliver(htHttps).Delivered());
    ASSERT_EQ(listener.Requests().size(), 1u);
    EXPECT_EQ(listener.Requests().front().body, "secret report");
}

TEST_P(HttpDelivery, HttpsRefusesAServerItCannotVerify) {
    TPostListener listener(true);
    // Listener and address are as in the test before; only the CA file is taken away, so the
    // failure comes from verification.
    adjustSetup = [](TReportThreadSetup& setup) { setup.TlsCaFile.clear(); };
    SetHost(htHttps, QStringLiteral("localhost:%1/200").arg(listener.Port()));
    const auto outcome = Deliver(htHttps);
    EXPECT_EQ(outcome.State, kTaskFailed);
    // Verification belongs to the TLS handshake, ahead of the request, so nothing of the report
    // may reach the server.
    EXPECT_TRUE(listener.Requests().empty());
}

QORV_INSTANTIATE_DATABASE_TEST(HttpDelivery);

}  // namespace
