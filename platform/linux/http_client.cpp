#include "platform/http_client.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <thread>

namespace stillmoor::platform {
namespace {

constexpr std::string_view kMakerSite = "https://stillmoorhq.com";

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiCleanup {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* target) {
    auto& body = *static_cast<std::string*>(target);
    std::size_t bytes = size * count;
    // Taking less than offered ends the transfer with an error.
    if (bytes > HttpClient::kMaxBodyBytes - body.size()) return 0;
    body.append(data, bytes);
    return bytes;
}

// One transfer, shared by the request's thread and its owner. A multi handle rather than a plain
// easy transfer, so that the owner can wake the thread at once to abandon it.
class Transfer {
public:
    Transfer(const std::string& url, std::chrono::milliseconds timeout) {
        auto* easy = easy_.get();
        if (!multi_ || !easy) return;
        ready_ = curl_easy_setopt(easy, CURLOPT_URL, url.c_str()) == CURLE_OK &&
                 curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
                 curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
                 curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
                 curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L) == CURLE_OK &&
                 // Signals are the program's own; libcurl must not raise or catch any.
                 curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
                 curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count())) == CURLE_OK &&
                 curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, appendBody) == CURLE_OK &&
                 curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body_) == CURLE_OK &&
                 curl_multi_add_handle(multi_.get(), easy) == CURLM_OK;
    }
    ~Transfer() {
        if (ready_) curl_multi_remove_handle(multi_.get(), easy_.get());
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Runs the transfer to its end; the body when it completed and was not abandoned.
    std::optional<std::string> run() {
        if (!ready_) return std::nullopt;
        int running = 1;
        while (!cancelled()) {
            if (curl_multi_perform(multi_.get(), &running) != CURLM_OK) return std::nullopt;
            if (running == 0) break;
            // Wakes for the transfer's own events and time-out, or for cancel().
            if (curl_multi_poll(multi_.get(), nullptr, 0, 1000, nullptr) != CURLM_OK) return std::nullopt;
        }
        if (cancelled()) return std::nullopt;
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy_.get())
                return message->data.result == CURLE_OK ? std::optional(std::move(body_)) : std::nullopt;
        }
        return std::nullopt;
    }

    void cancel() {
        cancelled_ = true;
        if (multi_) curl_multi_wakeup(multi_.get());
    }
    bool cancelled() const { return cancelled_; }

private:
    std::unique_ptr<CURLM, MultiCleanup> multi_{curl_multi_init()};
    std::unique_ptr<CURL, EasyCleanup> easy_{curl_easy_init()};
    std::string body_;
    bool ready_ = false;
    std::atomic<bool> cancelled_{false};
};

class CurlRequest final : public HttpClient::Request {
public:
    CurlRequest(std::shared_ptr<Transfer> transfer, std::thread thread)
        : transfer_(std::move(transfer)), thread_(std::move(thread)) {}
    ~CurlRequest() override {
        transfer_->cancel();
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }

private:
    std::shared_ptr<Transfer> transfer_;
    std::thread thread_;
};

// Stands for a request that never started; its completion has already run.
class EndedRequest final : public HttpClient::Request {};

class CurlHttpClient final : public HttpClient {
public:
    // Before any thread uses libcurl. Never cleaned up: a request may outlive every other object.
    CurlHttpClient() { curl_global_init(CURL_GLOBAL_DEFAULT); }

    std::unique_ptr<Request> get(const std::string& url, std::chrono::milliseconds timeout,
                                 Completion completion) override {
        auto transfer = std::make_shared<Transfer>(url, timeout);
        auto shared = std::make_shared<Completion>(std::move(completion));
        try {
            std::thread thread([transfer, shared] {
                auto body = transfer->run();
                if (!transfer->cancelled()) (*shared)(std::move(body));
            });
            return std::make_unique<CurlRequest>(std::move(transfer), std::move(thread));
        } catch (const std::system_error&) {
            // No thread to run it on: no answer.
            (*shared)(std::nullopt);
            return std::make_unique<EndedRequest>();
        }
    }
};

}  // namespace

std::string updateSiteAddress() {
    const char* configured = std::getenv("STILLMOOR_UPDATE_URL");
    std::string_view address = configured && *configured ? std::string_view(configured) : kMakerSite;
    while (address.ends_with('/')) address.remove_suffix(1);
    return std::string(address);
}

HttpClient& realHttpClient() {
    static CurlHttpClient client;
    return client;
}

}  // namespace stillmoor::platform
