/*
 * Dispatches the settings page's script messages. A static table, built on first use, pairs each
 * message name with a Route. That Route reads the body for the arguments it declares, then calls
 * the matching PageRequests, PagePanels, browser or window action through the ScriptTargets the
 * router holds. handle scans the table in registration order and serves only the first route whose
 * name matches, and an unknown name does nothing. GetValue fans out once more through a second
 * static table keyed by the requested value, and messageNames reports the first table's names.
 */
#include "app/ui/script_router.h"

#include <map>

#include "app/ui/page_script.h"
#include "app/ui/script_messages.h"
#include "platform/dispatch.h"
#include "shared/call_if_set.h"
#include "shared/product.h"

namespace stillmoor::ui {
namespace {

constexpr double kZoomStep = 1.025;

// What "GetValue" asks for, by its value: answered at once, or later from a panel the user
// answers first.
using ValueRequest = void (*)(const ScriptTargets& targets, const std::string& promiseId);
// Built once, on first call, as a function-local static. The lambdas capture nothing, so each
// converts to the plain function pointer ValueRequest.
const std::map<std::string, ValueRequest, std::less<>>& valueRequests() {
    static const std::map<std::string, ValueRequest, std::less<>> requests = {
        {"settings", [](const ScriptTargets& t, const std::string& id) { t.requests.answerSettings(id); }},
        {"document", [](const ScriptTargets& t, const std::string& id) { t.requests.answerDocument(id); }},
        {"allowances", [](const ScriptTargets& t, const std::string& id) { t.requests.answerAllowances(id); }},
        {"browserList",
         [](const ScriptTargets& t, const std::string& id) {
             // Answered in place: the built list goes through resolvePromiseWithText and the
             // result is evaluated in the web view at once. When buildBrowserList is unset nothing
             // is evaluated, so this request sends no answer.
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

// A value name missing from the table is ignored and nothing is answered here: value "unknown"
// finds no entry and nothing runs.
void getValue(const ScriptTargets& targets, const std::string& promiseId, const std::string& value) {
    if (auto request = valueRequests().find(value); request != valueRequests().end())
        request->second(targets, promiseId);
}

// openURL's result converts to false on failure and then carries a reason, which is logged to the
// console rather than reported back to the page.
void openPage(const ScriptTargets& targets, const std::string& address) {
    if (auto opened = targets.workspace.openURL(address); !opened)
        targets.console << "Error opening " << address << ": " << opened.reason() << std::endl;
}

// Every message the page may post, in the order they are registered and tested, with the
// arguments its body is read for.
const std::vector<Route>& routes() {
    using T = const ScriptTargets&;
    using PromiseId = Required<"promiseId">;
    using Name = Required<"name">;
    using SettingsPassword = Optional<"settingsPassword">;
    // A break of the block `name`.
    auto breakRoute = [](std::string_view message, engine::BreakRequest request) {
        // The four break messages share one body shape and differ only in the BreakRequest each
        // route captures by value.
        return route<PromiseId, Name>(message, [request](T t, const auto& a) {
            t.requests.breakFromPage(argument<"promiseId">(a), argument<"name">(a), request);
        });
    };
    // The chart asked for, its texts as the page sends them.
    auto answerChart = [](T t, const auto& a) {
        // A generic lambda: each argument lookup resolves only against a route that declares that
        // key. It therefore compiles for GetStats, which declares all seven, and would not compile
        // with a route lacking any of them.
        t.requests.answerStatistics(argument<"promiseId">(a),
                                    {.chart = argument<"chart">(a),
                                     .chartOptions = argument<"chartOptions">(a),
                                     .users = argument<"users">(a),
                                     .startDate = argument<"startDate">(a),
                                     .endDate = argument<"endDate">(a)},
                                    argument<"settingsPassword">(a));
    };
    // Built once on first call. handle stops at the first name that matches, so a name registered
    // twice would leave its later route unreachable. Routes declared with route<> take no
    // arguments and accept any body, even one that is not JSON.
    static const std::vector<Route> routes = {
        route<>("UpdateButton", [](T t, const auto&) { openPage(t, std::string(shared::kMakerSite) + "/news/"); }),
        route<>("StoryButton", [](T t, const auto&) { openPage(t, std::string(shared::kMakerSite) + "/story/"); }),
        route<>("HelpButton", [](T t, const auto&) { openPage(t, shared::supportPageAddress()); }),
        route<>("InstallChrome", [](T t, const auto&) { shared::callIfSet(t.browsers.openChromeDownloadPage); }),
        route<>("InstallFirefox", [](T t, const auto&) { shared::callIfSet(t.browsers.openFirefoxDownloadPage); }),
        route<Required<"browser">>(
            "InstallBrowserExt",
            [](T t, const auto& a) { shared::callIfSet(t.browsers.installBrowserExtension, argument<"browser">(a)); }),
        route<Required<"browser">>(
            "RefreshBrowser",
            [](T t, const auto& a) { shared::callIfSet(t.browsers.refreshBrowser, argument<"browser">(a)); }),
        // "data" is required though no value uses it.
        route<PromiseId, Required<"value">, Required<"data">>(
            "GetValue", [](T t, const auto& a) { getValue(t, argument<"promiseId">(a), argument<"value">(a)); }),
        // The document whole ("data", "base"), or what changed from one the page was sent.
        route<Optional<"data">, Optional<"base">, Optional<"version">, OptionalJson<"baseChange">,
              OptionalJson<"change">, Optional<"promiseId">, SettingsPassword, Optional<"passwords">>(
            "GetSettings",
            [](T t, const auto& a) {
                // Every argument of GetSettings is optional, so a body that fails to read, such as
                // one with a non-string "data", still reaches storeSettings with every field
                // empty. Only baseChange and change may hold objects or arrays; the rest must be
                // strings.
                t.requests.storeSettings({.data = argument<"data">(a),
                                          .base = argument<"base">(a),
                                          .version = argument<"version">(a),
                                          .baseChange = argument<"baseChange">(a),
                                          .change = argument<"change">(a),
                                          .promiseId = argument<"promiseId">(a),
                                          .settingsPassword = argument<"settingsPassword">(a),
                                          .passwords = argument<"passwords">(a)});
            }),
        route<PromiseId, SettingsPassword>("CheckSettingsPassword",
                                           [](T t, const auto& a) {
                                               // A body without a settingsPassword still reaches
                                               // the check, with that argument empty; a body
                                               // without promiseId is ignored.
                                               t.requests.checkSettingsPassword(argument<"promiseId">(a),
                                                                                argument<"settingsPassword">(a));
                                           }),
        route<PromiseId, Name, Required<"lock">, Optional<"value">, SettingsPassword>(
            "StartBlock",
            [](T t, const auto& a) {
                // lock is required and value optional: {"promiseId":"p","name":"n"} is ignored for
                // lacking lock, while adding "lock":"x" calls startFromPage with value empty.
                t.requests.startFromPage(argument<"promiseId">(a), argument<"name">(a), argument<"lock">(a),
                                         argument<"value">(a), argument<"settingsPassword">(a));
            }),
        route<PromiseId, Name, Optional<"password">, SettingsPassword, Optional<"randomText">>(
            "StopBlock",
            [](T t, const auto& a) {
                // This route requires only promiseId and name; the three optional proofs are
                // passed on grouped, each empty when the body omits it.
                t.requests.stopFromPage(argument<"promiseId">(a), argument<"name">(a),
                                        {.password = argument<"password">(a),
                                         .settingsPassword = argument<"settingsPassword">(a),
                                         .randomText = argument<"randomText">(a)});
            }),
        route<PromiseId, Name>(
            "RandomTextForStop",
            [](T t, const auto& a) { t.requests.randomTextForStop(argument<"promiseId">(a), argument<"name">(a)); }),
        route<PromiseId, Name, SettingsPassword>("StartCountdown",
                                                 [](T t, const auto& a) {
                                                     // A missing settingsPassword does not drop the
                                                     // message; only a missing promiseId or name does.
                                                     t.requests.startCountdownFromPage(argument<"promiseId">(a),
                                                                                       argument<"name">(a),
                                                                                       argument<"settingsPassword">(a));
                                                 }),
        route<PromiseId, Name, Required<"action">, SettingsPassword>(
            "AddDeviceBlock",
            [](T t, const auto& a) {
                // action must arrive as text; a body whose action is a number or object is
                // rejected whole, as with any non-string value.
                t.requests.addDeviceBlockFromPage(argument<"promiseId">(a), argument<"name">(a), argument<"action">(a),
                                                  argument<"settingsPassword">(a));
            }),
        breakRoute("StartDelayBreak", engine::BreakRequest::startDelay),
        breakRoute("StopDelayBreak", engine::BreakRequest::stopDelay),
        breakRoute("StartRandomTextBreak", engine::BreakRequest::startRandomText),
        breakRoute("StopRandomTextBreak", engine::BreakRequest::stopRandomText),
        route<PromiseId, Required<"minutes">, SettingsPassword>("PauseBlocks",
                                                                [](T t, const auto& a) {
                                                                    // minutes must be sent as text:
                                                                    // {"promiseId":"p","minutes":"15"} is served, while
                                                                    // "minutes":15 makes bodyMembers reject the whole
                                                                    // body, so the pause is ignored.
                                                                    t.requests.pauseFromPage(
                                                                        argument<"promiseId">(a),
                                                                        argument<"minutes">(a),
                                                                        argument<"settingsPassword">(a));
                                                                }),
        route<PromiseId>("ResumeBlocks",
                         [](T t, const auto& a) { t.requests.resumeFromPage(argument<"promiseId">(a)); }),
        route<Required<"data">>("GetTrayText", [](T t, const auto& a) { t.takePageToolTip(argument<"data">(a)); }),
        route<Optional<"promiseId">, SettingsPassword>("DeleteStats",
                                                       [](T t, const auto& a) {
                                                           // promiseId and settingsPassword are both optional,
                                                           // so every body, whether it reads or not, reaches
                                                           // deleteStatistics, possibly with both empty.
                                                           t.requests.deleteStatistics(argument<"promiseId">(a),
                                                                                       argument<"settingsPassword">(a));
                                                       }),
        route<Required<"listTab">, Required<"blockTitle">, Required<"data">,
              Optional<"promiseId">>("ExportList",
                                     [](T t, const auto& a) {
                                         // listTab, blockTitle and data are required; promiseId is
                                         // passed on empty when absent.
                                         t.panels.exportList(argument<"listTab">(a), argument<"blockTitle">(a),
                                                             argument<"data">(a), argument<"promiseId">(a));
                                     }),
        route<Required<"data">, Optional<"promiseId">>(
            "ExportBlocks",
            [](T t, const auto& a) { t.panels.exportBlocks(argument<"data">(a), argument<"promiseId">(a)); }),
        route<Required<"data">, Optional<"promiseId">>(
            "ExportStats",
            [](T t, const auto& a) { t.panels.exportStats(argument<"data">(a), argument<"promiseId">(a)); }),
        route<Required<"chart">, Required<"chartOptions">, Required<"users">, Required<"startDate">,
              Required<"endDate">, PromiseId, SettingsPassword>("GetStats", answerChart),
        route<>("ZoomIn", [](T t, const auto&) { t.changeZoom([](double z) { return z * kZoomStep; }); }),
        route<>("ZoomOut", [](T t, const auto&) { t.changeZoom([](double z) { return z / kZoomStep; }); }),
        route<>("ResetZoom", [](T t, const auto&) { t.changeZoom([](double) { return 1.0; }); }),
    };
    // Returned by reference: the vector lives for the rest of the program, and each Route's name
    // views a string literal.
    return routes;
}

}  // namespace

// Copies each Route's name in registration order, the same order handle tests them in.
std::vector<std::string> ScriptRouter::messageNames() {
    std::vector<std::string> names;
    for (const auto& route : routes()) names.emplace_back(route.name);
    return names;
}

void ScriptRouter::handle(const platform::ScriptMessage& message) {
    // Checked before any route runs, since each route calls its targets synchronously from here.
    platform::assertOnMainQueue();
    for (const auto& route : routes()) {
        // Names compare exactly; a message matching no route falls out of the loop and is dropped
        // without a log.
        if (route.name != message.name) continue;
        // serve reads the body itself and may drop the message, so the loop returns whether or not
        // the handler ran.
        route.serve(targets_, message.body);
        return;
    }
}

}  // namespace stillmoor::ui
