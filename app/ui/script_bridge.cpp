// The page's script messages, served by the view controller.
#include "app/ui/view_controller.h"

#include <map>

#include <nlohmann/json.hpp>

#include "app/agent/agent_state.h"
#include "app/engine/guarded_change.h"
#include "app/ui/page_script.h"
#include "app/ui/script_messages.h"
#include "shared/call_if_set.h"
#include "shared/lower_case.h"
#include "shared/product.h"
#include "shared/strictness_names.h"

namespace stillmoor::ui {
namespace {

using Values = BodyValues;

// Each ZoomIn multiplies the zoom by this and each ZoomOut divides by it, so one of each returns
// to the same zoom. From 1.0, two steps in give 1.050625.
constexpr double kZoomStep = 1.025;
constexpr double kSmallestZoom = 0.5;

// The answer to a save: {"result": "stored", "refused" or "failed", "reason": the sentence to
// show, "settings": the document in force afterwards}.
std::string pageSaveAnswer(const engine::PageSave& save) {
    // Indexed by the status's integer value, so these texts must stay in the order of
    // PageSave::Status's values.
    static constexpr std::string_view kResults[] = {"stored", "refused", "failed"};
    return changeAnswer(kResults[static_cast<int>(save.status)], save.reason, save.settings);
}

}  // namespace

// A message name, the body keys it needs (read in this order), what serves it, and the keys it
// reads when the body has them.
struct ViewController::ScriptRoute {
    std::string_view name;
    std::vector<std::string_view> keys;
    // A plain function pointer, so every route's lambda must capture nothing and reaches the
    // controller only through its first argument.
    void (*serve)(ViewController& controller, const Values& values);
    // Defaulted so a route with only required keys can leave it out. Each optional key is read
    // into `optional` at its own position, absent when the body lacks it.
    std::vector<std::string_view> optionalKeys = {};
};

// Built once, on the first call, and shared by the message names and the dispatch. A name is found
// by walking the list, so if two routes had one name, only the first would serve.
const std::vector<ViewController::ScriptRoute>& ViewController::scriptRoutes() {
    static const std::vector<ScriptRoute> routes = {
        {"UpdateButton",
         {},
         [](ViewController& c, const Values&) {
             c.agent_.platform.workspace.openURL(std::string(shared::kMakerSite) + "/news/");
         }},
        {"StoryButton",
         {},
         [](ViewController& c, const Values&) {
             c.agent_.platform.workspace.openURL(std::string(shared::kMakerSite) + "/story/");
         }},
        {"InstallChrome",
         {},
         [](ViewController& c, const Values&) { shared::callIfSet(c.links_.browsers.openChromeDownloadPage); }},
        {"InstallFirefox",
         {},
         [](ViewController& c, const Values&) { shared::callIfSet(c.links_.browsers.openFirefoxDownloadPage); }},
        {"InstallBrowserExt",
         {"browser"},
         [](ViewController& c, const Values& v) {
             // Values are indexed in the order of the route's keys, so v[0] here is the browser's.
             shared::callIfSet(c.links_.browsers.installBrowserExtension, v[0]);
         }},
        {"RefreshBrowser",
         {"browser"},
         [](ViewController& c, const Values& v) { shared::callIfSet(c.links_.browsers.refreshBrowser, v[0]); }},
        {"GetValue",
         {"promiseId", "value", "data"},
         [](ViewController& c, const Values& v) { c.getValue(v[0], v[1]); }},
        {"GetSettings",
         {"data"},
         [](ViewController& c, const Values& v) { c.storeSettings(v[0], v.optional[0], v.optional[1], v.optional[2]); },
         {"base", "promiseId", "settingsPassword"}},
        {"StartBlock",
         {"promiseId", "name", "lock"},
         [](ViewController& c, const Values& v) { c.startFromPage(v[0], v[1], v[2], v.optional[0], v.optional[1]); },
         {"value", "settingsPassword"}},
        {"StopBlock",
         {"promiseId", "name"},
         [](ViewController& c, const Values& v) { c.stopFromPage(v[0], v[1], v.optional[0], v.optional[1]); },
         {"password", "settingsPassword"}},
        {"StartCountdown",
         {"promiseId", "name"},
         [](ViewController& c, const Values& v) { c.startCountdownFromPage(v[0], v[1], v.optional[0]); },
         {"settingsPassword"}},
        {"AddDeviceBlock",
         {"promiseId", "name", "action"},
         [](ViewController& c, const Values& v) { c.addDeviceBlockFromPage(v[0], v[1], v[2], v.optional[0]); },
         {"settingsPassword"}},
        {"StartDelayBreak",
         {"promiseId", "name"},
         [](ViewController& c, const Values& v) { c.breakFromPage(v[0], v[1], engine::BreakRequest::startDelay); }},
        {"StopDelayBreak",
         {"promiseId", "name"},
         [](ViewController& c, const Values& v) { c.breakFromPage(v[0], v[1], engine::BreakRequest::stopDelay); }},
        {"StartRandomTextBreak",
         {"promiseId", "name"},
         [](ViewController& c, const Values& v) {
             c.breakFromPage(v[0], v[1], engine::BreakRequest::startRandomText);
         }},
        {"StopRandomTextBreak",
         {"promiseId", "name"},
         [](ViewController& c, const Values& v) { c.breakFromPage(v[0], v[1], engine::BreakRequest::stopRandomText); }},
        {"PauseBlocks",
         {"promiseId", "minutes"},
         [](ViewController& c, const Values& v) { c.pauseFromPage(v[0], v[1], v.optional[0]); },
         {"settingsPassword"}},
        {"ResumeBlocks", {"promiseId"}, [](ViewController& c, const Values& v) { c.resumeFromPage(v[0]); }},
        {"GetTrayText", {"data"}, [](ViewController& c, const Values& v) { c.takePageToolTip(v[0]); }},
        {"DeleteStats",
         {},
         [](ViewController& c, const Values& v) { c.deleteStatistics(v.optional[0], v.optional[1]); },
         {"promiseId", "settingsPassword"}},
        {"ExportList",
         {"listTab", "blockTitle", "data"},
         [](ViewController& c, const Values& v) { c.exportList(v[0], v[1], v[2], v.optional[0]); },
         {"promiseId"}},
        {"ExportBlocks",
         {"data"},
         [](ViewController& c, const Values& v) { c.exportBlocks(v[0], v.optional[0]); },
         {"promiseId"}},
        {"ExportStats",
         {"data"},
         [](ViewController& c, const Values& v) { c.exportStats(v[0], v.optional[0]); },
         {"promiseId"}},
        {"GetStats",
         {"chart", "chartOptions", "users", "startDate", "endDate", "promiseId"},
         [](ViewController& c, const Values& v) { c.answerStatistics(v.required, v.optional[0]); },
         {"settingsPassword"}},
        {"ZoomIn", {}, [](ViewController& c, const Values&) { c.changeZoom([](double z) { return z * kZoomStep; }); }},
        {"ZoomOut", {}, [](ViewController& c, const Values&) { c.changeZoom([](double z) { return z / kZoomStep; }); }},
        {"ResetZoom", {}, [](ViewController& c, const Values&) { c.changeZoom([](double) { return 1.0; }); }},
    };
    return routes;
}

std::vector<std::string> ViewController::scriptMessageNames() {
    std::vector<std::string> names;
    // One name per route, in the table's order.
    for (const auto& route : scriptRoutes()) names.emplace_back(route.name);
    return names;
}

void ViewController::handleScriptMessage(const platform::ScriptMessage& message) {
    platform::assertOnMainQueue();
    // A message whose name matches no route is ignored.
    for (const auto& route : scriptRoutes()) {
        if (route.name != message.name) continue;
        Values values;
        if (auto read = readBody(message.body, route.keys, route.optionalKeys)) {
            values = std::move(*read);
        } else if (route.keys.empty()) {
            // A message that needs no key takes any body, as one without its optional keys.
            values.optional.assign(route.optionalKeys.size(), std::nullopt);
        } else {
            // A route that needs keys ignores a body it cannot read for them, so the page's
            // promise, if it sent one, is not answered.
            return;
        }
        route.serve(*this, values);
        return;
    }
}

namespace {

// The values answered later, from a panel the user answers first.
using PanelRequest = void (ViewController::*)(const std::string& promiseId);
// Each name maps to a member that opens a panel and resolves the promise only once the user
// answers it. getValue consults this map after its immediate values.
const std::map<std::string, PanelRequest, std::less<>>& panelRequests() {
    static const std::map<std::string, PanelRequest, std::less<>> requests = {
        {"appList", &ViewController::importAppList},
        {"addList", &ViewController::importUrlList},
        {"blocksToImportString", &ViewController::importBlocks},
        {"app", &ViewController::pickApplications},
        {"folder", &ViewController::pickFolders},
        {"file", &ViewController::pickFiles},
    };
    return requests;
}

// Which value of each option and block field blocks more, by the names of the rules, so that the
// page reads the classification the lock guard judges by instead of keeping a copy.
std::string strictnessRules() {
    // ordered_json keeps insertion order, so the page gets options in subSettingsOptions' order
    // and fields in blockFields' order, as {"options": {key: rule name}, "blockFields": {key: rule
    // name}}.
    nlohmann::ordered_json options = nlohmann::ordered_json::object();
    for (const auto& option : shared::subSettingsOptions())
        options[std::string(option.key)] = shared::optionStrictnessName(option.strictness);
    nlohmann::ordered_json fields = nlohmann::ordered_json::object();
    for (const auto& field : shared::blockFields())
        fields[std::string(field.key)] = shared::blockFieldStrictnessName(field.strictness);
    return nlohmann::ordered_json{{"options", options}, {"blockFields", fields}}.dump();
}

}  // namespace

// Answers a read by the page's name for it. A name that matches no branch, like any branch that
// fails, leaves the promise unanswered.
void ViewController::getValue(const std::string& promiseId, const std::string& value) {
    if (value == "settings") {
        const auto settings = agent_.currentSettings.copy();
        // Nothing is loaded yet, so there is no answer rather than an empty document.
        if (!settings) return;
        // An encoding that fails is likewise not answered.
        if (auto json = encodeSettings(*settings)) evaluate(resolvePromiseWithJson(promiseId, *json));
    } else if (value == "allowances") {
        // Recomputed before answering, so the page sees the allowances as of this request and not
        // as of the last save.
        calculateAllowances();
        try {
            evaluate(resolvePromiseWithJson(promiseId, nlohmann::json(allowances_).dump()));
        } catch (const nlohmann::json::exception&) {
            // A name JSON cannot carry: the page gets no answer, as for any failed encoding.
        }
    } else if (value == "browserList") {
        // Without a list builder, there is no answer.
        if (links_.browsers.buildBrowserList)
            evaluate(resolvePromiseWithText(promiseId, links_.browsers.buildBrowserList()));
    } else if (auto panel = panelRequests().find(value); panel != panelRequests().end()) {
        (this->*panel->second)(promiseId);
    } else if (value == "rules") {
        evaluate(resolvePromiseWithJson(promiseId, strictnessRules()));
    } else if (value == "theme") {
        // The key holds "Dark" in dark mode and is absent otherwise, so the page gets "dark" or
        // "light".
        const auto style = agent_.platform.standardDefaults.string("AppleInterfaceStyle");
        evaluate(resolvePromiseWithText(promiseId, shared::lowerCased(style.value_or("light"))));
    }
}

// Checks run in a fixed order, and each refusal is answered with the document in force and saves
// nothing. The order is the editing password, then decoding the edited document and its base, then
// the preferences password against the change, and only then the engine's store.
void ViewController::storeSettings(const std::string& data, const std::optional<std::string>& base,
                                   const std::optional<std::string>& promiseId,
                                   const std::optional<std::string>& settingsPassword) {
    auto answer = [&](const engine::PageSave& save) {
        // Without a promise the save still happens; only the answer is skipped.
        if (promiseId) evaluate(resolvePromiseWithJson(*promiseId, pageSaveAnswer(save)));
    };
    auto refused = [&](std::string reason) {
        // Each refusal carries the document in force at that moment, read afresh.
        answer({engine::PageSave::Status::refused, std::move(reason), agent_.currentSettings.copy()});
    };
    // Asked first, before any text is decoded, so a page without the password is refused whatever
    // it sent.
    if (auto denied = settingsPasswordRefusal(kEditingArea, settingsPassword)) {
        refused(std::move(*denied));
        return;
    }
    // Both texts are UTF-8: the body's reader accepts nothing else.
    auto settings = shared::decodeSettings(data);
    if (!settings) {
        refused("The settings the page sent could not be read. Nothing was saved.");
        return;
    }
    std::optional<shared::Settings> baseSettings;
    // A base that is given but unreadable refuses the save rather than storing without it.
    if (base) {
        auto decodedBase = shared::decodeSettings(*base);
        if (!decodedBase) {
            refused("The settings the changes started from could not be read. Nothing was saved.");
            return;
        }
        baseSettings = std::move(*decodedBase);
    }
    const auto current = agent_.currentSettings.copy();
    // This is what the preferences check compares against: the page's base, else the document in
    // force, else the edited document itself. In that last case from and to are the same document,
    // so the comparison sees no difference.
    const shared::Settings& from = baseSettings ? *baseSettings : current ? *current : *settings;
    if (auto denied = preferencesPasswordRefusal(from, *settings, settingsPassword)) {
        refused(std::move(*denied));
        return;
    }
    // The engine gets the base as sent (absent when the page sent none) and the edited document.
    const auto save = engine::storeFromPage(engine::operationContext(agent_), baseSettings, *settings);
    answer(save);
    // This also runs after a failed save; only a refused one leaves the allowances as they were.
    if (save.status != engine::PageSave::Status::refused) calculateAllowances();
}

void ViewController::changeZoom(const std::function<double(double)>& change) {
    // Before system version 11 the zoom buttons do nothing at all, not even reapply the current
    // zoom.
    if (agent_.platform.session.systemVersion().major < 11) return;
    // A result at or below 0.5 is dropped and the old zoom is reapplied. From 0.51, ZoomOut gives
    // about 0.4976, so the zoom stays 0.51.
    if (const double zoom = change(zoom_); zoom > kSmallestZoom) zoom_ = zoom;
    services_.web.setPageZoom(zoom_);
    // Ignored: the zoom is in force either way, only not remembered for the next window.
    (void)agent_.platform.standardDefaults.set(kZoomKey, zoom_);
}

}  // namespace stillmoor::ui
