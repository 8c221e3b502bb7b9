// The web client against real servers on 127.0.0.1: requests and responses, downloads that
// resume with ranges, many transfers at once, cancel, timeouts and certificate checks.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "engine/core/Files.h"
#include "engine/core/MainThreadDispatcher.h"
#include "engine/net/WebClient.h"
#include "engine/net/WorkerThreads.h"
#include "tests/support/EngineFixture.h"
#include "tools/devserver/ContentServer.h"

namespace Nexil::Testing {
namespace {

using Engine::WebClient;
using Engine::WebRequest;
using Engine::WebResponse;

// Completions land here; the test thread runs them, standing in for the main thread.
class Inbox {
  public:
    // The deliver callback captures this Inbox, so the inbox must outlive each client built from
    // these options. It only queues the function under the mutex, which lets other threads call
    // it; the function itself runs later, inside RunUntil.
    WebClient::Options Options() {
        WebClient::Options o;
        o.deliver = [this](std::function<void()> f) {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(f));
            cv_.notify_all();
        };
        return o;
    }
    // Runs delivered callbacks until `done` holds (at most 20 s).
    template <class P>
    bool RunUntil(P done) {
        // Fixed once before the loop, so repeated waits share the same 20 seconds instead of
        // starting again after each callback.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            std::unique_lock lock(mutex_);
            // The predicate covers callbacks queued before the wait began as well as spurious
            // wakeups. A false result means the time ran out with the queue still empty.
            if (!cv_.wait_until(lock, end, [&] { return !queue_.empty(); }))
                return false;
            auto f = std::move(queue_.front());
            queue_.pop_front();
            // The mutex must be free while f runs: f may start another transfer, and a delivery
            // from any thread needs this same non-recursive mutex.
            lock.unlock();
            f();
        }
        return true;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
};

// Runs a plain HTTP server on its own thread for each test, with small routes that echo parts of
// the request so that a test can see what the client really sent.
class WebClientTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        server_.Get("/hello", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("hello " + req.get_header_value("X-Who"), "text/plain");
        });
        server_.Post("/form", [](const httplib::Request& req, httplib::Response& res) {
            // The server has already decoded the form fields here, so the echo matches the input
            // only if the client escaped them correctly.
            res.set_content(req.get_param_value("name") + "|" + req.get_param_value("note"),
                            "text/plain");
        });
        server_.Put("/put", [](const httplib::Request& req, httplib::Response& res) {
            res.status = 201;
            res.set_content(req.method + ":" + req.body, "text/plain");
        });
        server_.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            // Longer than both limits in CancelsAndTimesOut, so a completion that arrives early
            // cannot be this answer.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            res.set_content("late", "text/plain");
        });
        // Closes idle kept-alive connections after a second, which limits how long the server
        // threads linger once a test is over.
        server_.set_keep_alive_timeout(1);
        // Binding on the test thread makes the port known before any URL is built. The accept loop
        // gets its own thread because listen_after_bind blocks.
        port_ = server_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    void TearDown() override {
        // Makes listen_after_bind return; without it the join below would never finish.
        server_.stop();
        thread_.join();
        EngineFixture::TearDown();
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    // Turns the asynchronous Send into a blocking call: the callback stores the response and sets
    // a flag, and RunUntil runs deliveries on this thread until the flag is set. If the wait
    // fails, the test records a failure and gets a default response.
    WebResponse Fetch(WebClient& client, WebRequest request) {
        WebResponse out;
        bool done = false;
        client.Send(std::move(request), [&](WebResponse r) {
            out = std::move(r);
            done = true;
        });
        EXPECT_TRUE(inbox_.RunUntil([&] { return done; }));
        return out;
    }

    Inbox inbox_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

TEST_F(WebClientTest, SendsRequestsAndReportsResponses) {
    WebClient client(inbox_.Options());
    WebRequest get = WebRequest::Get(Url("/hello"));
    get.headers.emplace_back("X-Who", "world");
    WebResponse r = Fetch(client, get);
    EXPECT_TRUE(r.Ok()) << r.Describe();
    EXPECT_EQ(r.body, "hello world");
    EXPECT_EQ(r.Header("content-type"), "text/plain");

    // The '&', '=' and space in the name would split or change the field if they were sent
    // unescaped.
    r = Fetch(client, WebRequest::PostForm(Url("/form"),
                                           {{"name", "A&B =1"}, {"note", "\xe4\xbd\xa0 ok"}}));
    EXPECT_EQ(r.body, "A&B =1|\xe4\xbd\xa0 ok");

    WebRequest put;
    put.method = "PUT";
    put.url = Url("/put");
    put.body = "payload";
    r = Fetch(client, put);
    EXPECT_EQ(r.statusCode, 201);
    EXPECT_EQ(r.body, "PUT:payload");

    r = Fetch(client, WebRequest::Get(Url("/missing")));
    EXPECT_FALSE(r.Ok());
    // A 404 is a completed exchange, so error stays empty and only the status makes Ok() false. A
    // transport failure is the reverse: status 0 and a filled error.
    EXPECT_TRUE(r.error.empty());
    EXPECT_EQ(r.statusCode, 404);
    EXPECT_EQ(r.Describe(), "GET " + Url("/missing") + ": HTTP 404");

    // Nobody listens there: a transport error that names the URL.
    const std::string nowhere = "http://127.0.0.1:1/x";
    r = Fetch(client, WebRequest::Get(nowhere));
    EXPECT_EQ(r.statusCode, 0);
    EXPECT_FALSE(r.error.empty());
    EXPECT_NE(r.Describe().find(nowhere), std::string::npos);

    // Other schemes are refused.
    r = Fetch(client, WebRequest::Get("file:///etc/passwd"));
    EXPECT_FALSE(r.Ok());
    EXPECT_TRUE(r.body.empty());
}

TEST_F(WebClientTest, DownloadsToAFileAndResumesWithARange) {
    const std::string root = TempDir() + "/served";
    std::string data(300000, '\0');
    // The bytes run 3, 10, 17 and so on, repeating only every 256, so a resume that joins at a
    // slightly wrong offset shows up as a mismatch.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + 3);
    Engine::Files::WriteAll(root + "/data.bin", data);
    DevServer::ContentServer files(root);
    files.Start();
    DevServer::Faults cut;
    // The first response breaks off after 120000 of the 300000 bytes, and the count of 1 lets the
    // second request through whole.
    cut.cutAfterBytes = 120000;
    cut.count = 1;
    files.SetFaults(cut);

    WebClient client(inbox_.Options());
    WebRequest request = WebRequest::Get(files.BaseUrl() + "/data.bin");
    request.downloadPath = TempDir() + "/dl/data.bin";
    request.resume = true;
    std::vector<std::int64_t> progress;
    bool done = false;
    WebResponse first;
    client.Send(
        request, [&](WebResponse r) { first = r, done = true; },
        [&](std::int64_t received, std::int64_t) { progress.push_back(received); });
    ASSERT_TRUE(inbox_.RunUntil([&] { return done; }));
    EXPECT_FALSE(first.Ok());
    EXPECT_FALSE(first.error.empty());
    const std::string partial = Engine::Files::ReadAll(request.downloadPath);
    // The partial size is not fixed here; it only has to be a non-empty, correct prefix. Later
    // checks are computed from it: with 120000 bytes on disk, the second request resumes from
    // 120000 and receives 180000.
    EXPECT_EQ(partial, data.substr(0, partial.size()));
    EXPECT_GT(partial.size(), 0u);

    WebResponse second = Fetch(client, request);
    EXPECT_TRUE(second.Ok()) << second.Describe();
    // 206 is Partial Content, so the server honoured the range; a 200 would mean the whole file
    // was sent again.
    EXPECT_EQ(second.statusCode, 206);
    EXPECT_EQ(second.resumedFrom, static_cast<std::int64_t>(partial.size()));
    EXPECT_EQ(second.bytesReceived, static_cast<std::int64_t>(data.size() - partial.size()));
    EXPECT_EQ(Engine::Files::ReadAll(request.downloadPath), data);
    EXPECT_FALSE(progress.empty());

    // An error status never lands in the file.
    WebRequest missing = WebRequest::Get(files.BaseUrl() + "/nothing.bin");
    missing.downloadPath = TempDir() + "/dl/nothing.bin";
    EXPECT_EQ(Fetch(client, missing).statusCode, 404);
    EXPECT_FALSE(Engine::Files::Exists(missing.downloadPath));
}

TEST_F(WebClientTest, RunsManyTransfersAtOnce) {
    WebClient client(inbox_.Options());
    int done = 0, ok = 0;
    for (int i = 0; i < 40; ++i) {
        WebRequest r = WebRequest::Get(Url("/hello"));
        r.headers.emplace_back("X-Who", std::to_string(i));
        // i is captured by value and must come back in the body, so responses handed to the wrong
        // callback would lower ok. The counters need no lock because RunUntil runs all the
        // callbacks on this thread.
        client.Send(r, [&, i](WebResponse resp) {
            ++done;
            ok += resp.body == "hello " + std::to_string(i);
        });
    }
    ASSERT_TRUE(inbox_.RunUntil([&] { return done == 40; }));
    EXPECT_EQ(ok, 40);
    EXPECT_EQ(client.ActiveCount(), 0u);
}

TEST_F(WebClientTest, CancelsAndTimesOut) {
    WebClient client(inbox_.Options());
    WebResponse cancelled;
    bool done = false;
    auto transfer = client.Send(WebRequest::Get(Url("/slow")),
                                [&](WebResponse r) { cancelled = r, done = true; });
    const auto start = std::chrono::steady_clock::now();
    // A cancelled transfer must still complete through its callback, with cancelled set; otherwise
    // the wait below would run into its deadline.
    transfer->Cancel();
    ASSERT_TRUE(inbox_.RunUntil([&] { return done; }));
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_TRUE(transfer->Done());

    WebRequest r = WebRequest::Get(Url("/slow"));
    r.timeoutSeconds = 0.2;
    const WebResponse late = Fetch(client, r);
    EXPECT_FALSE(late.Ok());
    // Leaves out the first letter so that both "Timeout" and "timeout" match.
    EXPECT_NE(late.error.find("imeout"), std::string::npos) << late.error;
}

TEST(WorkerThreadsTest, RunsPostedJobsOnItsThreads) {
    Engine::WorkerThreads workers(3);
    std::mutex m;
    std::condition_variable cv;
    int count = 0;
    bool onWorker = true;
    for (int i = 0; i < 30; ++i)
        workers.Post([&] {
            // Three workers change count and onWorker, so both are touched only under m. onWorker
            // stays true only if every job saw itself on a worker thread.
            std::lock_guard lock(m);
            onWorker = onWorker && workers.IsWorkerThread();
            ++count;
            cv.notify_all();
        });
    // wait_for returns with the lock held again, so the read of onWorker below is guarded too.
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return count == 30; }));
    EXPECT_TRUE(onWorker);
    EXPECT_FALSE(workers.IsWorkerThread());
}

// A self-signed certificate for 127.0.0.1, written as PEM files.
void MakeCertificate(const std::string& certPath, const std::string& keyPath) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from a minute ago for an hour ahead; the early start keeps the certificate from
    // counting as not yet valid during the test.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Using the subject as issuer and signing with the certificate's own key is what makes it
    // self-signed, so the same file can later serve as the authority.
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    // The address goes into subjectAltName as an IP entry because a client checks an IP host
    // against that. CA:TRUE marks the certificate as an authority.
    for (const char* ext : {"subjectAltName=IP:127.0.0.1", "basicConstraints=critical,CA:TRUE"}) {
        const std::string text(ext);
        const auto eq = text.find('=');
        X509_EXTENSION* e =
            X509V3_EXT_conf(nullptr, &ctx, text.substr(0, eq).c_str(), text.substr(eq + 1).c_str());
        // X509_add_ext stores a copy, so e still belongs to this loop and is freed here. The -1
        // appends it at the end.
        X509_add_ext(cert, e, -1);
        X509_EXTENSION_free(e);
    }
    // Signing comes last because the signature covers the key, names, dates and extensions; a
    // change after it would make the signature invalid.
    X509_sign(cert, key, EVP_sha256());
    FILE* c = std::fopen(certPath.c_str(), "wb");
    PEM_write_X509(c, cert);
    std::fclose(c);
    FILE* k = std::fopen(keyPath.c_str(), "wb");
    // Without a cipher the key is written unencrypted, so the server can load it with no
    // passphrase.
    PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(k);
    X509_free(cert);
    EVP_PKEY_free(key);
}

TEST_F(WebClientTest, HttpsIsVerifiedAgainstTheConfiguredAuthorities) {
    const std::string cert = TempDir() + "/cert.pem", key = TempDir() + "/key.pem";
    MakeCertificate(cert, key);
    // The constructor loads both files, so they must be written before this line.
    httplib::SSLServer tls(cert.c_str(), key.c_str());
    ASSERT_TRUE(tls.is_valid());
    tls.Get("/secret", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("ok", "text/plain");
    });
    tls.set_keep_alive_timeout(1);
    const int port = tls.bind_to_any_port("127.0.0.1");
    std::thread t([&] { tls.listen_after_bind(); });
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/secret";
    {
        // With no bundle set, nothing vouches for the self-signed certificate, so the request must
        // fail and no body may arrive. The block destroys the client before the server stops.
        WebClient strict(inbox_.Options());
        const WebResponse refused = Fetch(strict, WebRequest::Get(url));
        EXPECT_FALSE(refused.Ok());
        EXPECT_NE(refused.error.find("certificate"), std::string::npos) << refused.error;
        EXPECT_TRUE(refused.body.empty());
    }
    {
        WebClient::Options o = inbox_.Options();
        // The only change from the strict client: the server's own certificate becomes the
        // authority, and the same request succeeds.
        o.caBundle = cert;
        WebClient trusting(std::move(o));
        const WebResponse ok = Fetch(trusting, WebRequest::Get(url));
        EXPECT_TRUE(ok.Ok()) << ok.Describe();
        EXPECT_EQ(ok.body, "ok");
    }
    // Must come before the join, since the thread stays in listen_after_bind until the server is
    // stopped.
    tls.stop();
    t.join();
}

}  // namespace
}  // namespace Nexil::Testing
