#include "app/ui/view_controller.h"

#include <nlohmann/json.hpp>

#include "app/agent/agent_state.h"
#include "app/storage/settings_store.h"
#include "app/ui/page_document.h"
#include "app/ui/page_script.h"
#include "app/ui/tray_text.h"
#include "platform/freed_memory.h"
#include "platform/local_calendar.h"
#include "platform/mutex.h"
#include "shared/call_if_set.h"
#include "shared/text_switches.h"

namespace stillmoor::ui {
namespace {

// The settings page inside the application bundle; the page may read the files of its folder.
constexpr std::string_view kSettingsPage = "/Applications/Stillmoor Blocker.app/Contents/Resources/web/index.html";
constexpr std::string_view kAllowancesQueue = "com.stillmoorhq.blocker-allowances-queue";
constexpr double kAllowancesInterval = 5.0;

constexpr double kSmallestZoom = 0.5;

}  // namespace

ViewController::ViewController(agent::AgentState& agent, WindowServices services, ShellLinks links)
    : agent_(agent),
      services_(services),
      links_(std::move(links)),
      requests_({agent, services.web, pageVersions_}),
      panels_({services.web, services.panels, agent.platform.fileSystem, agent.platform.alerts, agent.platform.paths,
               links_.homeDirectory, links_.desktopDirectory, links_.applicationsDirectory, hostname_,
               agent.platform.console}),
      router_({requests_, panels_, services.web, agent.platform.workspace, agent.platform.console, links_.browsers,
               [this](const std::function<double(double)>& change) { changeZoom(change); },
               [this](const std::string& text) { takePageToolTip(text); }}) {}

ViewController::~ViewController() {
    // No tick may run into a controller that is going away.
    timerCalculateAllowances_.reset();
}

void ViewController::loadView(WindowEvents events) {
    platform::assertOnMainQueue();
    if (auto stored = agent_.platform.standardDefaults.value(kZoomKey); stored && stored->is_number()) {
        // 0.0 is what an absent key reads as.
        if (const double zoom = stored->get<double>(); zoom != 0.0) zoom_ = zoom;
    }
    services_.web.setHandlers(
        ScriptRouter::messageNames(),
        {[this] { didFinishNavigation(); }, [this](const platform::ScriptMessage& message) { router_.handle(message); },
         std::move(events.didResignMain), std::move(events.willClose)});
    if (agent_.platform.session.systemVersion().major >= 11) services_.web.setPageZoom(zoom_);
}

void ViewController::viewDidLoad() {
    platform::assertOnMainQueue();
    requests_.calculateAllowances();
    updateToolTip();
    loadPage();
    auto queue = agent_.platform.dispatch.makeSerialQueue(std::string(kAllowancesQueue));
    auto check = lifetime_.whileAlive([this] { checkAllowancesMinute(); });
    timerCalculateAllowances_ = agent_.platform.dispatch.makeTimer(
        std::move(queue), kAllowancesInterval, [&agent = agent_, check] { agent.runOnMainQueue(check); });
    timerCalculateAllowances_->resume();
    if (auto name = services_.environment.localizedComputerName()) hostname_ = *name;
    themeObservation_ = services_.environment.observeThemeChanges([this] { evaluate("updateTheme();"); });
}

void ViewController::loadPage() { services_.web.loadPage(agent_.platform.paths.resolve(kSettingsPage)); }

void ViewController::reloadPage() { services_.web.reload(); }

void ViewController::didFinishNavigation() {
    // A page loaded afresh starts from a document it asks for whole.
    pageVersions_ = PageVersions{};
    services_.web.evaluate("document.readyState",
                           lifetime_.whileAlive([this](const std::optional<std::string>& readyState) {
                               showWindowWhenPageReady(readyState);
                           }));
}

void ViewController::showWindowWhenPageReady(const std::optional<std::string>& readyState) {
    if (readyState != "complete") return;
    const auto settings = agent_.currentSettings.copy();
    const bool toTray = !settings || shared::isNotFalse(settings->settings.closeToTray);
    // The first load after launch stays hidden in the menu bar, unless the user wants the window
    // or has just installed the application; every later load is a request to show it.
    if (!(toTray && firstPageLoad_ && !links_.justInstalled)) {
        services_.presence.setActivationPolicy(platform::ActivationPolicy::regular);
        services_.presence.activate();
        if (!services_.web.isMainWindow()) services_.web.showWindow();
    }
    firstPageLoad_ = false;
    links_.justInstalled = false;
}

void ViewController::checkAllowancesMinute() {
    platform::assertOnMainQueue();
    pushLocksWhenChanged();
    const auto now = platform::local_calendar::components(agent_.platform.clock.now());
    if (now.minute == lastMinuteChecked_ || now.second < 3) {
        // A run may have started a budget, or found one used up, between two minutes.
        if (agent_.outputs.publications() != toolTipRuns_) updateToolTip();
        return;
    }
    lastMinuteChecked_ = now.minute;
    requests_.calculateAllowances();
    updateToolTip();
}

void ViewController::updateToolTip() {
    platform::assertOnMainQueue();
    // The page keeps its own text up to date, from the same document.
    if (!services_.web.isWindowVisible()) showOwnToolTip();
}

void ViewController::pageClosed() {
    platform::assertOnMainQueue();
    showOwnToolTip();
    // The documents it was sent are for its saves alone: a page that comes later asks for one whole.
    // Their lists, where a save changed a large one, are its size each.
    pageVersions_ = PageVersions{};
    // What the page's requests and answers took (the whole document, several times over) stays with
    // the allocator otherwise, until the agent ends.
    platform::returnFreedMemory();
}

void ViewController::showOwnToolTip() {
    toolTipRuns_ = agent_.outputs.publications();
    const auto settings = agent_.currentSettings.copy();
    const auto* document = settings ? &*settings : nullptr;
    // Made afresh: the figures the page last asked for may be a minute old, or older than the
    // change that asks for a new text.
    shared::callIfSet(links_.setStatusToolTip,
                      trayText(document,
                               allowancesNow(agent_.platform.clock, agent_.databases, agent_.platform.session, document,
                                             agent_.usageFigures),
                               agent_.platform.clock.now()));
}

void ViewController::takePageToolTip(const std::string& text) {
    // A post from a page that is no longer connected is stale by the time it arrives.
    if (!services_.web.isWindowVisible()) return;
    shared::callIfSet(links_.setStatusToolTip, text);
}

void ViewController::evaluate(std::string script) { services_.web.evaluate(std::move(script)); }

void ViewController::bringWindowForward() {
    platform::assertOnMainQueue();
    services_.presence.setActivationPolicy(platform::ActivationPolicy::regular);
    services_.presence.activate();
    services_.web.showWindow();
}

void ViewController::showBrowserListUpdate(int code) {
    platform::assertOnMainQueue();
    evaluate("updateBrowserList(" + std::to_string(code) + ");");
    bringWindowForward();
}

void ViewController::pushSettingsUpdate() {
    platform::assertOnMainQueue();
    {
        // Never between an engine run's change and its save.
        platform::MutexLock lock(agent_.blockMutex);
        // The update check's finding lives in memory until some change is saved; a refresh queued
        // before it arrived must not drop it.
        const auto before = agent_.currentSettings.copy();
        auto storage = agent_.storage();
        storage::loadSettings(storage);
        if (before && shared::isExactlyTrue(before->additional.updateAvailable))
            agent_.currentSettings.update(
                [](shared::Settings& settings) { settings.additional.updateAvailable = "true"; });
    }
    updateToolTip();
    // A month's document takes a while to write for a page that is not there to read it.
    if (!services_.web.hasPage()) return;
    const auto settings = agent_.currentSettings.copy();
    if (!settings) return;
    const auto sent = sentDocument(*settings, pageVersions_);
    if (!sent) return;
    lastLocks_ = locksValue(*settings, agent_.platform.clock.now());
    if (sent->from.empty()) {
        evaluate("ForceSettingsUpdate(" + javaScriptValue(sent->json) + ", " + javaScriptValue(lastLocks_) + ");");
    } else {
        evaluate("ForceSettingsChange(" + javaScriptValue(sent->json) + ", " + javaScriptValue(lastLocks_) + ", " +
                 sent->from + ", " + std::to_string(*sent->version) + ");");
    }
}

void ViewController::pushLocksWhenChanged() {
    platform::assertOnMainQueue();
    // Each second, with a copy of the whole document: for a page alone. One that comes takes the
    // locks with its document and again at the next second.
    if (!services_.web.hasPage()) {
        lastLocks_.clear();
        return;
    }
    const auto settings = agent_.currentSettings.copy();
    if (!settings) return;
    auto locks = locksValue(*settings, agent_.platform.clock.now());
    if (locks == lastLocks_) return;
    lastLocks_ = std::move(locks);
    evaluate("ForceLocksUpdate(" + javaScriptValue(lastLocks_) + ");");
}

void ViewController::pushUpdateAvailable(const std::string& text) {
    platform::assertOnMainQueue();
    // A text that is a JSON value ("true") reaches the page as that value, any other as a string.
    const auto value = nlohmann::json::parse(text, nullptr, false);
    evaluate("ForceUpdateUpdate(" + (value.is_discarded() ? javaScriptString(text) : javaScriptValue(value.dump())) +
             ");");
}

void ViewController::changeZoom(const std::function<double(double)>& change) {
    if (agent_.platform.session.systemVersion().major < 11) return;
    if (const double zoom = change(zoom_); zoom > kSmallestZoom) zoom_ = zoom;
    services_.web.setPageZoom(zoom_);
    // Ignored: the zoom is in force either way, only not remembered for the next window.
    (void)agent_.platform.standardDefaults.set(kZoomKey, zoom_);
}

void ViewController::highlightSearchText(const std::string& text) {
    evaluate(std::string(kRemoveAllHighlights));
    if (!text.empty()) evaluate("customSearch_HighlightAllOccurencesOfString(" + javaScriptString(text) + ")");
}

}  // namespace stillmoor::ui
