#include "app/ui/script_router.h"

#include <map>

#include "app/ui/page_script.h"
#include "app/ui/script_messages.h"
#include "platform/dispatch.h"
#include "shared/call_if_set.h"
#include "shared/product.h"

namespace stillmoor::ui {
namespace {

using Values = BodyValues;

constexpr double kZoomStep = 1.025;

// What "GetValue" asks for, by its value: answered at once, or later from a panel the user
// answers first.
using ValueRequest = void (*)(const ScriptTargets& targets, const std::string& promiseId);
const std::map<std::string, ValueRequest, std::less<>>& valueRequests() {
    static const std::map<std::string, ValueRequest, std::less<>> requests = {
        {"settings", [](const ScriptTargets& t, const std::string& id) { t.requests.answerSettings(id); }},
        {"allowances", [](const ScriptTargets& t, const std::string& id) { t.requests.answerAllowances(id); }},
        {"browserList",
         [](const ScriptTargets& t, const std::string& id) {
             if (t.browsers.buildBrowserList) t.web.evaluate(resolvePromiseWithText(id, t.browsers.buildBrowserList()));
         }},
        {"rules", [](const ScriptTargets& t, const std::string& id) { t.requests.answerRules(id); }},
        {"locks", [](const ScriptTargets& t, const std::string& id) { t.requests.answerLocks(id); }},
        {"theme", [](const ScriptTargets& t, const std::string& id) { t.requests.answerTheme(id); }},
        {"appList", [](const ScriptTargets& t, const std::string& id) { t.panels.importAppList(id); }},
        {"addList", [](const ScriptTargets& t, const std::string& id) { t.panels.importUrlList(id); }},
        {"blocksToImportString", [](const ScriptTargets& t, const std::string& id) { t.panels.importBlocks(id); }},
        {"app", [](const ScriptTargets& t, const std::string& id) { t.panels.pickApplications(id); }},
        {"folder", [](const ScriptTargets& t, const std::string& id) { t.panels.pickFolders(id); }},
        {"file", [](const ScriptTargets& t, const std::string& id) { t.panels.pickFiles(id); }},
    };
    return requests;
}

void getValue(const ScriptTargets& targets, const std::string& promiseId, const std::string& value) {
    if (auto request = valueRequests().find(value); request != valueRequests().end())
        request->second(targets, promiseId);
}

void openPage(const ScriptTargets& targets, const std::string& address) {
    if (auto opened = targets.workspace.openURL(address); !opened)
        targets.console << "Error opening " << address << ": " << opened.reason() << std::endl;
}

// A message name, the body keys it needs (read in this order), what serves it, and the keys it
// reads when the body has them.
struct Route {
    std::string_view name;
    std::vector<std::string_view> keys;
    void (*serve)(const ScriptTargets& targets, const Values& values);
    std::vector<std::string_view> optionalKeys = {};
};

const std::vector<Route>& routes() {
    using T = const ScriptTargets&;
    static const std::vector<Route> routes = {
        {"UpdateButton", {}, [](T t, const Values&) { openPage(t, std::string(shared::kMakerSite) + "/news/"); }},
        {"StoryButton", {}, [](T t, const Values&) { openPage(t, std::string(shared::kMakerSite) + "/story/"); }},
        {"HelpButton", {}, [](T t, const Values&) { openPage(t, shared::supportPageAddress()); }},
        {"InstallChrome", {}, [](T t, const Values&) { shared::callIfSet(t.browsers.openChromeDownloadPage); }},
        {"InstallFirefox", {}, [](T t, const Values&) { shared::callIfSet(t.browsers.openFirefoxDownloadPage); }},
        {"InstallBrowserExt",
         {"browser"},
         [](T t, const Values& v) { shared::callIfSet(t.browsers.installBrowserExtension, v[0]); }},
        {"RefreshBrowser",
         {"browser"},
         [](T t, const Values& v) { shared::callIfSet(t.browsers.refreshBrowser, v[0]); }},
        {"GetValue", {"promiseId", "value", "data"}, [](T t, const Values& v) { getValue(t, v[0], v[1]); }},
        {"GetSettings",
         {"data"},
         [](T t, const Values& v) {
             t.requests.storeSettings(v[0], v.optional[0], v.optional[1], v.optional[2], v.optional[3]);
         },
         {"base", "promiseId", "settingsPassword", "passwords"}},
        {"CheckSettingsPassword",
         {"promiseId"},
         [](T t, const Values& v) { t.requests.checkSettingsPassword(v[0], v.optional[0]); },
         {"settingsPassword"}},
        {"StartBlock",
         {"promiseId", "name", "lock"},
         [](T t, const Values& v) { t.requests.startFromPage(v[0], v[1], v[2], v.optional[0], v.optional[1]); },
         {"value", "settingsPassword"}},
        {"StopBlock",
         {"promiseId", "name"},
         [](T t, const Values& v) { t.requests.stopFromPage(v[0], v[1], v.optional[0], v.optional[1], v.optional[2]); },
         {"password", "settingsPassword", "randomText"}},
        {"RandomTextForStop",
         {"promiseId", "name"},
         [](T t, const Values& v) { t.requests.randomTextForStop(v[0], v[1]); }},
        {"StartCountdown",
         {"promiseId", "name"},
         [](T t, const Values& v) { t.requests.startCountdownFromPage(v[0], v[1], v.optional[0]); },
         {"settingsPassword"}},
        {"AddDeviceBlock",
         {"promiseId", "name", "action"},
         [](T t, const Values& v) { t.requests.addDeviceBlockFromPage(v[0], v[1], v[2], v.optional[0]); },
         {"settingsPassword"}},
        {"StartDelayBreak",
         {"promiseId", "name"},
         [](T t, const Values& v) { t.requests.breakFromPage(v[0], v[1], engine::BreakRequest::startDelay); }},
        {"StopDelayBreak",
         {"promiseId", "name"},
         [](T t, const Values& v) { t.requests.breakFromPage(v[0], v[1], engine::BreakRequest::stopDelay); }},
        {"StartRandomTextBreak",
         {"promiseId", "name"},
         [](T t, const Values& v) { t.requests.breakFromPage(v[0], v[1], engine::BreakRequest::startRandomText); }},
        {"StopRandomTextBreak",
         {"promiseId", "name"},
         [](T t, const Values& v) { t.requests.breakFromPage(v[0], v[1], engine::BreakRequest::stopRandomText); }},
        {"PauseBlocks",
         {"promiseId", "minutes"},
         [](T t, const Values& v) { t.requests.pauseFromPage(v[0], v[1], v.optional[0]); },
         {"settingsPassword"}},
        {"ResumeBlocks", {"promiseId"}, [](T t, const Values& v) { t.requests.resumeFromPage(v[0]); }},
        {"GetTrayText", {"data"}, [](T t, const Values& v) { t.takePageToolTip(v[0]); }},
        {"DeleteStats",
         {},
         [](T t, const Values& v) { t.requests.deleteStatistics(v.optional[0], v.optional[1]); },
         {"promiseId", "settingsPassword"}},
        {"ExportList",
         {"listTab", "blockTitle", "data"},
         [](T t, const Values& v) { t.panels.exportList(v[0], v[1], v[2], v.optional[0]); },
         {"promiseId"}},
        {"ExportBlocks",
         {"data"},
         [](T t, const Values& v) { t.panels.exportBlocks(v[0], v.optional[0]); },
         {"promiseId"}},
        {"ExportStats",
         {"data"},
         [](T t, const Values& v) { t.panels.exportStats(v[0], v.optional[0]); },
         {"promiseId"}},
        {"GetStats",
         {"chart", "chartOptions", "users", "startDate", "endDate", "promiseId"},
         [](T t, const Values& v) { t.requests.answerStatistics(v.required, v.optional[0]); },
         {"settingsPassword"}},
        {"ZoomIn", {}, [](T t, const Values&) { t.changeZoom([](double z) { return z * kZoomStep; }); }},
        {"ZoomOut", {}, [](T t, const Values&) { t.changeZoom([](double z) { return z / kZoomStep; }); }},
        {"ResetZoom", {}, [](T t, const Values&) { t.changeZoom([](double) { return 1.0; }); }},
    };
    return routes;
}

}  // namespace

std::vector<std::string> ScriptRouter::messageNames() {
    std::vector<std::string> names;
    for (const auto& route : routes()) names.emplace_back(route.name);
    return names;
}

void ScriptRouter::handle(const platform::ScriptMessage& message) {
    platform::assertOnMainQueue();
    for (const auto& route : routes()) {
        if (route.name != message.name) continue;
        Values values;
        if (auto read = readBody(message.body, route.keys, route.optionalKeys)) {
            values = std::move(*read);
        } else if (route.keys.empty()) {
            // A message that needs no key takes any body, as one without its optional keys.
            values.optional.assign(route.optionalKeys.size(), std::nullopt);
        } else {
            return;
        }
        route.serve(targets_, values);
        return;
    }
}

}  // namespace stillmoor::ui
