#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "safari-extension/safari_host.h"

// Safari as the handler's tests and its fuzz target drive it: every query waits until answered,
// and pages record what the extension tells them.
namespace stillmoor::testing {

class FakeSafari {
public:
    void post(std::function<void()> answer) { answers_.push_back(std::move(answer)); }
    // Answers every query, including those the answers ask in turn; returns how many.
    int answerAll() {
        int answered = 0;
        for (; !answers_.empty(); ++answered) {
            auto answer = std::move(answers_.front());
            answers_.pop_front();
            answer();
        }
        return answered;
    }

private:
    std::deque<std::function<void()>> answers_;
};

// The kinds of page the handler tells apart.
struct PageSetup {
    bool properties = true;
    bool active = true;
    bool privateBrowsing = false;
    bool window = true;
};

class FakePage final : public appex::SafariPage, public std::enable_shared_from_this<FakePage> {
public:
    FakePage(FakeSafari& safari, PageSetup setup) : safari_(safari), setup_(setup) {}

    void getContainingTab(std::function<void(std::shared_ptr<appex::SafariTab>)> completion) override {
        safari_.post([self = shared_from_this(), completion = std::move(completion)] {
            completion(std::make_shared<Tab>(self));
        });
    }
    void getPageProperties(std::function<void(std::optional<appex::SafariPageProperties>)> completion) override {
        safari_.post([self = shared_from_this(), completion = std::move(completion)] {
            if (!self->setup_.properties) return completion(std::nullopt);
            completion(appex::SafariPageProperties{self->setup_.active, self->setup_.privateBrowsing});
        });
    }
    void dispatchMessageToScript(std::string_view name, const nlohmann::json& userInfo) override {
        messageNames.emplace_back(name);
        responses.push_back(userInfo);
    }

    std::vector<std::string> messageNames;
    std::vector<nlohmann::json> responses;  // the user info of every message, whatever its name
    int tabsClosed = 0;

private:
    class Tab final : public appex::SafariTab {
    public:
        explicit Tab(std::shared_ptr<FakePage> page) : page_(std::move(page)) {}
        void getContainingWindow(std::function<void(std::shared_ptr<appex::SafariWindow>)> completion) override {
            page_->safari_.post([page = page_, completion = std::move(completion)] {
                completion(page->setup_.window ? std::make_shared<appex::SafariWindow>() : nullptr);
            });
        }
        void close() override { ++page_->tabsClosed; }

    private:
        std::shared_ptr<FakePage> page_;
    };

    FakeSafari& safari_;
    PageSetup setup_;
};

}  // namespace stillmoor::testing
