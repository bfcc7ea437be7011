#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/web_view.h"

namespace stillmoor::platform {

// A web view without a page: records what the code asks of it, and lets the test play the page
// (finished loads, posted messages, script results) and the user (focus, closing the window).
// Main queue only, like the real one.
class FakeWebView final : public WebView {
public:
    struct Evaluation {
        std::string script;
        bool withCompletion = false;
        bool operator==(const Evaluation&) const = default;
    };

    void setHandlers(std::vector<std::string> messageNames, Handlers handlers) override;
    void loadPage(const std::filesystem::path& pageFile) override;
    void reload() override;
    void evaluate(std::string script, Completion completion = {}) override;
    void setPageZoom(double zoom) override;
    bool isWindowVisible() const override { return visible_; }
    // Once a page was loaded, until it goes: the fake keeps every script evaluated, page or not.
    bool hasPage() const override { return !loadedPages_.empty() && !pageGone_; }
    bool isMainWindow() const override { return main_; }
    void showWindow() override;
    void closeWindow() override;
    std::string manualAddress() const override { return manualAddress_; }

    // What the code asked for.
    const std::vector<std::string>& messageNames() const { return messageNames_; }
    const std::vector<std::filesystem::path>& loadedPages() const { return loadedPages_; }
    int reloads() const { return reloads_; }
    const std::vector<Evaluation>& evaluations() const { return evaluations_; }
    // The evaluated scripts in order.
    std::vector<std::string> scripts() const;
    void clearEvaluations() { evaluations_.clear(); }
    // Every zoom set, in order.
    const std::vector<double>& zooms() const { return zooms_; }
    int windowShows() const { return shows_; }
    int windowCloses() const { return closes_; }

    // The page and the user.
    void finishLoad();
    // The page goes (its tab closed), until it is loaded or reloaded again.
    void pageGoes() { pageGone_ = true; }
    // Delivers the message when its name was registered; tells whether it was.
    bool post(const std::string& name, const std::string& body);
    // Answers the oldest evaluation still waiting for its result; false when none waits.
    bool completeNext(const std::optional<std::string>& result);
    void resignMain();
    void userClosesWindow();
    void setWindowState(bool visible, bool main);
    // What showing the window leaves the user to open by hand from now on.
    void setManualAddress(std::string address) { manualAddress_ = std::move(address); }

private:
    std::vector<std::string> messageNames_;
    Handlers handlers_;
    std::vector<std::filesystem::path> loadedPages_;
    int reloads_ = 0;
    bool pageGone_ = false;
    std::vector<Evaluation> evaluations_;
    std::deque<Completion> completions_;
    std::vector<double> zooms_;
    bool visible_ = false;
    bool main_ = false;
    int shows_ = 0;
    int closes_ = 0;
    std::string manualAddress_;
};

}  // namespace stillmoor::platform
