/*
 * Runs HTTP transfers on one background thread around a curl multi handle. Send wraps a request in
 * a Job and queues it under a mutex; the loop thread configures it, drives it, and passes the
 * result to Finish, which hands the callbacks to options.deliver. Curl calls the static On...
 * functions on the loop thread with the Job as user data. Apart from the queue and the stop flag,
 * other threads share only atomics with the loop and wake it through curl. A WebTransfer holds the
 * loop weakly, so it can outlive the client.
 */
#include "engine/net/WebClient.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/MainThreadDispatcher.h"
#include "engine/core/Settings.h"

namespace Engine {

namespace {

void GlobalInit() {
    static std::once_flag once;
    // If the initialisation throws, call_once leaves the flag unset and the next client tries
    // again.
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw std::runtime_error("WebClient: curl_global_init failed");
    });
}

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f)
            std::fclose(f);
    }
};

struct EasyDeleter {
    void operator()(CURL* e) const { curl_easy_cleanup(e); }
};

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// "bytes 100-199/200" -> 100; -1 when it does not parse.
std::int64_t ContentRangeStart(const std::string& value) {
    std::int64_t start = -1;
    if (std::sscanf(value.c_str(), "bytes %lld-", reinterpret_cast<long long*>(&start)) != 1)
        return -1;
    return start;
}

// Header lines arrive with their CR LF, which is cut here along with surrounding spaces.
std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    return s.substr(i);
}

}  // namespace

struct WebClient::Loop : std::enable_shared_from_this<WebClient::Loop> {
    struct Job {
        WebRequest request;
        WebResponse response;
        CompletionCallback onComplete;
        ProgressCallback onProgress;
        // Shared with the caller of Send, who can cancel or read progress while the job runs.
        std::shared_ptr<WebTransfer> transfer;
        std::unique_ptr<CURL, EasyDeleter> easy;
        std::unique_ptr<curl_slist, SlistDeleter> headerList;
        std::unique_ptr<std::FILE, FileCloser> file;
        bool fileDecided = false;  // the response status chose append, restart or memory
        bool toFile = false;
        std::int64_t existing = 0;  // size of the partial file when the request started
        // Set when this code refuses or fails a write. Finish prefers it to curl's code, which
        // would only report a generic write error.
        std::string fileError;
        char errorBuffer[CURL_ERROR_SIZE] = {};
        std::chrono::steady_clock::time_point lastProgress{};
    };

    Options options;
    CURLM* multi = nullptr;
    // Guards incoming and stop. The running list needs no lock, as only the loop thread uses it
    // until that thread has ended.
    std::mutex mutex;
    std::deque<std::unique_ptr<Job>> incoming;
    std::vector<std::unique_ptr<Job>> running;
    bool stop = false;
    std::atomic<std::size_t> active{0};
    std::thread thread;

    explicit Loop(Options o) : options(std::move(o)) {
        GlobalInit();
        // Empty options fall back to the settings. If those are empty too, Configure leaves curl's
        // built-in certificate locations in place.
        if (options.caBundle.empty())
            options.caBundle = Settings::GetString("net.caBundle");
        if (options.caPath.empty())
            options.caPath = Settings::GetString("net.caPath");
        if (!options.deliver)
            options.deliver = [](std::function<void()> f) {
                MainThreadDispatcher::Post(std::move(f));
            };
        multi = curl_multi_init();
        if (!multi)
            throw std::runtime_error("WebClient: curl_multi_init failed");
        curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS,
                          static_cast<long>(options.maxConnectionsPerHost));
    }

    // Curl wants each easy handle removed from the multi handle before it is cleaned up, and the
    // multi handle cleaned up last.
    ~Loop() {
        for (auto& job : running)
            curl_multi_remove_handle(multi, job->easy.get());
        running.clear();
        curl_multi_cleanup(multi);
    }

    // Separate from the constructor because shared_from_this works only once a shared_ptr owns the
    // object. The thread keeps its own reference while it runs.
    void Start() {
        thread = std::thread([self = shared_from_this()] { self->Run(); });
    }

    // Must not run on the loop thread, which cannot join itself. Jobs still queued or running are
    // dropped without their completion callback.
    void Shutdown() {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        curl_multi_wakeup(multi);
        if (thread.joinable())
            thread.join();
    }

    void Wake() { curl_multi_wakeup(multi); }

    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
        auto* job = static_cast<Job*>(user);
        // Curl's header data is not null-terminated, so the length builds the string.
        const std::string line(data, size * count);
        if (line.rfind("HTTP/", 0) == 0) {
            // Clearing here leaves just the last response's headers, which DecideTarget relies on
            // for Content-Range.
            job->response.headers.clear();  // a new response (redirect, 100 Continue)
        } else if (auto colon = line.find(':'); colon != std::string::npos) {
            job->response.headers.emplace_back(Trim(line.substr(0, colon)),
                                               Trim(line.substr(colon + 1)));
        }
        return size * count;
    }

    // Picks where the body goes once the final status is known.
    static bool DecideTarget(Job& job) {
        job.fileDecided = true;
        long status = 0;
        curl_easy_getinfo(job.easy.get(), CURLINFO_RESPONSE_CODE, &status);
        if (job.request.downloadPath.empty() || status < 200 || status >= 300)
            return true;  // memory
        job.toFile = true;
        const char* mode = "wb";
        if (status == 206 && job.existing > 0) {
            const std::int64_t start = ContentRangeStart(job.response.Header("Content-Range"));
            // Appending at any other offset would corrupt the file. An unparsable header gives -1,
            // which never equals the positive existing size.
            if (start != job.existing) {
                job.fileError =
                    fmt::format("the server resumed at byte {} instead of {}", start, job.existing);
                return false;
            }
            mode = "ab";
            job.response.resumedFrom = job.existing;
        } else if (status == 206) {
            job.fileError = "unexpected partial response";
            return false;
        }
        std::error_code ec;
        // The error is ignored because fopen below fails if the directory is still missing.
        std::filesystem::create_directories(
            std::filesystem::path(job.request.downloadPath).parent_path(), ec);
        job.file.reset(std::fopen(job.request.downloadPath.c_str(), mode));
        if (!job.file) {
            job.fileError = fmt::format("cannot open {} for writing", job.request.downloadPath);
            return false;
        }
        return true;
    }

    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
        auto* job = static_cast<Job*>(user);
        const std::size_t n = size * count;
        if (!job->fileDecided && !DecideTarget(*job))
            return 0;  // aborts the transfer with a write error
        if (job->toFile) {
            // Checked before writing, and the resumed part counts: with a limit of 1000, 900 bytes
            // on disk and 50 received, a chunk of 60 is refused.
            if (job->response.resumedFrom + job->response.bytesReceived +
                    static_cast<std::int64_t>(n) >
                job->request.maxBodyBytes) {
                job->fileError =
                    fmt::format("the file exceeds {} bytes", job->request.maxBodyBytes);
                return 0;
            }
            if (std::fwrite(data, 1, n, job->file.get()) != n) {
                job->fileError = fmt::format("write failed: {}", job->request.downloadPath);
                return 0;
            }
        } else {
            if (static_cast<std::int64_t>(job->response.body.size() + n) >
                job->request.maxBodyBytes) {
                job->fileError =
                    fmt::format("the body exceeds {} bytes", job->request.maxBodyBytes);
                return 0;
            }
            job->response.body.append(data, n);
        }
        job->response.bytesReceived += static_cast<std::int64_t>(n);
        return n;
    }

    static int OnProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t,
                          curl_off_t) {
        auto* job = static_cast<Job*>(user);
        // A nonzero return makes curl abort the transfer.
        if (job->transfer->cancel_.load())
            return 1;
        // Curl counts only this request's bytes. Resuming at 100 with 100 to come gives an
        // expected total of 200.
        const std::int64_t base = job->response.resumedFrom;
        job->transfer->received_.store(base + dlnow);
        // Curl passes zero while the size is unknown, so expected_ is left alone until then.
        if (dltotal > 0)
            job->transfer->expected_.store(base + dltotal);
        return 0;
    }

    void Deliver(std::function<void()> f) {
        // An exception escaping the loop thread would terminate the process.
        try {
            options.deliver(std::move(f));
        } catch (const std::exception& e) {
            Log::Error(fmt::format("WebClient: delivering a callback failed: {}", e.what()));
        }
    }

    void ReportProgress(Job& job, bool force) {
        if (!job.onProgress)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (!force &&
            now - job.lastProgress < std::chrono::duration<double>(options.progressIntervalSeconds))
            return;
        job.lastProgress = now;
        // The numbers and the callback are copied, since the job may be gone by the time the
        // delivery runs.
        Deliver([cb = job.onProgress, r = job.transfer->received_.load(),
                 t = job.transfer->expected_.load()] { cb(r, t); });
    }

    // Curl keeps raw pointers to the job and its error buffer. That works because the job stays at
    // one heap address while its unique_ptr moves between containers.
    bool Configure(Job& job) {
        CURL* e = curl_easy_init();
        if (!e)
            return false;
        job.easy.reset(e);
        const WebRequest& r = job.request;
        curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
        curl_easy_setopt(e, CURLOPT_PRIVATE, &job);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, job.errorBuffer);
        // Keeps curl from using signals for timeouts, which does not suit a multi-threaded
        // process.
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are held to the same two protocols as the first URL.
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!options.caBundle.empty())
            curl_easy_setopt(e, CURLOPT_CAINFO, options.caBundle.c_str());
        if (!options.caPath.empty())
            curl_easy_setopt(e, CURLOPT_CAPATH, options.caPath.c_str());
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Loop::OnHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &job);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Loop::OnBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &job);
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Loop::OnProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, &job);
        if (r.timeoutSeconds > 0)
            curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeoutSeconds * 1000));
        if (r.connectTimeoutSeconds > 0)
            curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                             static_cast<long>(r.connectTimeoutSeconds * 1000));
        // Aborts when less than one byte per second arrives for this long. The floor of 1 matters
        // because 0.5 would truncate to 0, which switches the check off.
        if (r.stallTimeoutSeconds > 0) {
            curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME,
                             std::max(1L, static_cast<long>(r.stallTimeoutSeconds)));
        }
        if (r.method == "GET") {
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        } else if (r.method == "HEAD") {
            curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        } else {
            // The body options already imply POST, so other methods only replace the verb. A body
            // given with GET or HEAD is not sent.
            if (r.method != "POST")
                curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
            // The size must be set before COPYPOSTFIELDS copies the data; otherwise curl would
            // measure it with strlen and stop at the first NUL.
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(r.body.size()));
            curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, r.body.c_str());
        }
        curl_slist* list = nullptr;
        for (const auto& [name, value] : r.headers)
            list = curl_slist_append(list, (name + ": " + value).c_str());
        // Curl does not copy the list, so the job owns it for as long as the transfer needs it.
        job.headerList.reset(list);
        if (list)
            curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);
        if (!r.downloadPath.empty() && r.resume) {
            std::error_code ec;
            const auto size = std::filesystem::file_size(r.downloadPath, ec);
            // A missing or empty file sets no range, so the request becomes a full download.
            if (!ec && size > 0) {
                job.existing = static_cast<std::int64_t>(size);
                const std::string range = fmt::format("{}-", job.existing);
                curl_easy_setopt(e, CURLOPT_RANGE, range.c_str());  // curl copies the string
            }
        }
        return true;
    }

    void Finish(std::unique_ptr<Job> job, CURLcode code) {
        WebResponse& resp = job->response;
        curl_easy_getinfo(job->easy.get(), CURLINFO_RESPONSE_CODE, &resp.statusCode);
        if (job->file) {
            // Buffered data may reach the disk only here, so a full disk can first show up at this
            // flush.
            if (std::fflush(job->file.get()) != 0 && job->fileError.empty())
                job->fileError = fmt::format("write failed: {}", job->request.downloadPath);
            // Closed before the completion is delivered, so the callback can open the finished
            // file.
            job->file.reset();
        }
        // Cancellation wins over the other outcomes, even for a transfer that completed just
        // before. Then comes this code's own error, and curl's code last.
        if (job->transfer->cancel_.load()) {
            resp.cancelled = true;
            resp.error = "cancelled";
        } else if (!job->fileError.empty()) {
            resp.error = job->fileError;
        } else if (code != CURLE_OK) {
            resp.error = job->errorBuffer[0] ? fmt::format("{} ({})", curl_easy_strerror(code),
                                                           Trim(job->errorBuffer))
                                             : curl_easy_strerror(code);
        } else if (!job->fileDecided && !job->request.downloadPath.empty() && resp.Ok()) {
            // An empty 2xx body: the file still has to reflect it.
            if (!DecideTarget(*job))
                resp.error = job->fileError;
            // No body callback ran, so opening and closing is what creates or truncates the file.
            job->file.reset();
        }
        job->transfer->received_.store(resp.resumedFrom + resp.bytesReceived);
        // Forced past the interval, so the last progress report carries the final count and is
        // handed over ahead of the completion.
        ReportProgress(*job, true);
        job->transfer->done_.store(true);
        active.fetch_sub(1);
        if (job->onComplete)
            Deliver([cb = std::move(job->onComplete), r = std::move(resp)]() mutable {
                cb(std::move(r));
            });
    }

    void Run() {
        for (;;) {
            std::deque<std::unique_ptr<Job>> fresh;
            {
                std::lock_guard lock(mutex);
                if (stop)
                    break;
                // Swapping keeps the lock short: Send is not blocked while jobs are configured.
                fresh.swap(incoming);
            }
            for (auto& job : fresh) {
                if (!Configure(*job)) {
                    Finish(std::move(job), CURLE_FAILED_INIT);
                    continue;
                }
                curl_multi_add_handle(multi, job->easy.get());
                running.push_back(std::move(job));
            }
            // Cancelled transfers leave at once, without waiting for curl to notice.
            for (std::size_t i = 0; i < running.size();) {
                if (running[i]->transfer->cancel_.load()) {
                    auto job = std::move(running[i]);
                    // The next job slides into slot i, so the index does not advance on this
                    // branch.
                    running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
                    curl_multi_remove_handle(multi, job->easy.get());
                    Finish(std::move(job), CURLE_ABORTED_BY_CALLBACK);
                } else {
                    ++i;
                }
            }
            int still = 0;
            curl_multi_perform(multi, &still);
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
                if (msg->msg != CURLMSG_DONE)
                    continue;
                // Copied out first, because removing the handle invalidates msg.
                CURL* easy = msg->easy_handle;
                const CURLcode code = msg->data.result;
                for (std::size_t i = 0; i < running.size(); ++i) {
                    if (running[i]->easy.get() != easy)
                        continue;
                    auto job = std::move(running[i]);
                    running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
                    curl_multi_remove_handle(multi, easy);
                    Finish(std::move(job), code);
                    break;
                }
            }
            for (auto& job : running)
                ReportProgress(*job, false);
            // Sleeps until there is socket activity, a wakeup or 100 ms. A wakeup sent before the
            // call makes it return at once, so a job queued since the swap is not left waiting.
            curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        }
    }
};

void WebTransfer::Cancel() {
    // The flag is set before the wake so the loop sees it on its next pass. Once the client is
    // gone, the lock fails and only the flag changes.
    cancel_.store(true);
    if (auto loop = loop_.lock())
        loop->Wake();
}

WebClient::WebClient() : WebClient(Options{}) {}

WebClient::WebClient(Options options) : loop_(std::make_shared<Loop>(std::move(options))) {
    loop_->Start();
}

WebClient::~WebClient() {
    loop_->Shutdown();
}

std::shared_ptr<WebTransfer> WebClient::Send(WebRequest request, CompletionCallback onComplete,
                                             ProgressCallback onProgress) {
    auto transfer = std::make_shared<WebTransfer>();
    transfer->url_ = request.url;
    transfer->loop_ = loop_;
    auto job = std::make_unique<Loop::Job>();
    // Method and URL are copied before the request is moved away below.
    job->response.method = request.method;
    job->response.url = request.url;
    job->request = std::move(request);
    job->onComplete = std::move(onComplete);
    job->onProgress = std::move(onProgress);
    job->transfer = transfer;
    // Counted before the job is queued; otherwise the loop could finish it and decrement first,
    // wrapping the unsigned counter.
    loop_->active.fetch_add(1);
    {
        std::lock_guard lock(loop_->mutex);
        loop_->incoming.push_back(std::move(job));
    }
    loop_->Wake();
    return transfer;
}

// Counts requests from Send until Finish, including those still queued. A completion callback
// delivered later no longer sees its own request in the count.
std::size_t WebClient::ActiveCount() const {
    return loop_->active.load();
}

}  // namespace Engine
