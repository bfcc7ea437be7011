/*
 * Implements the fake web view on the main queue. The methods the code calls record what was asked
 * and clear the page-gone flag on load or reload. The methods the test calls play the page and the
 * user by calling the handlers set last. Evaluations that carry a completion queue it, and
 * completeNext answers them oldest first.
 */
#include "platform/fake/fake_web_view.h"

#include <algorithm>

#include "platform/dispatch.h"

namespace stillmoor::platform {

void FakeWebView::setHandlers(std::vector<std::string> messageNames, Handlers handlers) {
    assertOnMainQueue();
    messageNames_ = std::move(messageNames);
    handlers_ = std::move(handlers);
}

void FakeWebView::loadPage(const std::filesystem::path& pageFile) {
    assertOnMainQueue();
    loadedPages_.push_back(pageFile);
    // A new load brings back a page that pageGoes took away, as a reload does.
    pageGone_ = false;
}

void FakeWebView::reload() {
    assertOnMainQueue();
    ++reloads_;
    pageGone_ = false;
}

void FakeWebView::evaluate(std::string script, Completion completion) {
    assertOnMainQueue();
    // Every evaluation is recorded, but only those with a completion wait for an answer;
    // clearEvaluations empties the record and leaves waiting completions in place.
    evaluations_.push_back({std::move(script), static_cast<bool>(completion)});
    if (completion) completions_.push_back(std::move(completion));
}

void FakeWebView::setPageZoom(double zoom) {
    assertOnMainQueue();
    zooms_.push_back(zoom);
}

void FakeWebView::showWindow() {
    assertOnMainQueue();
    ++shows_;
    visible_ = true;
    main_ = true;
}

void FakeWebView::closeWindow() {
    assertOnMainQueue();
    ++closes_;
    // Closing from code takes the same path as the user closing, so windowWillClose fires either
    // way.
    userClosesWindow();
}

std::vector<std::string> FakeWebView::scripts() const {
    std::vector<std::string> result;
    for (const auto& evaluation : evaluations_) result.push_back(evaluation.script);
    return result;
}

void FakeWebView::finishLoad() {
    if (handlers_.didFinishLoad) handlers_.didFinishLoad();
}

bool FakeWebView::post(const std::string& name, const std::string& body) {
    // A name not registered through setHandlers is dropped and reported as false.
    if (std::find(messageNames_.begin(), messageNames_.end(), name) == messageNames_.end()) return false;
    if (handlers_.scriptMessage) handlers_.scriptMessage({name, body});
    return true;
}

bool FakeWebView::completeNext(const std::optional<std::string>& result) {
    if (completions_.empty()) return false;
    auto completion = std::move(completions_.front());
    // Popped before the call, so a completion that evaluates another script queues that one
    // behind, and this call does not answer it.
    completions_.pop_front();
    completion(result);
    return true;
}

void FakeWebView::resignMain() {
    main_ = false;
    if (handlers_.didResignMain) handlers_.didResignMain();
}

void FakeWebView::userClosesWindow() {
    // The handler runs while the window still counts as visible and main.
    if (handlers_.windowWillClose) handlers_.windowWillClose();
    visible_ = false;
    main_ = false;
}

void FakeWebView::setWindowState(bool visible, bool main) {
    visible_ = visible;
    main_ = main;
}

}  // namespace stillmoor::platform
