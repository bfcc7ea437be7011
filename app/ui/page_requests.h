#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/engine/break_operations.h"
#include "app/stats/allowance_calculator.h"
#include "platform/web_view.h"
#include "shared/settings.h"

namespace stillmoor::agent {
class AgentState;
}

namespace stillmoor::ui {

// The areas of the settings password (`passwordStrict`) that the page's requests fall in: changing
// blocks (and stopping them), starting blocks, and the statistics.
inline constexpr std::string_view kEditingArea = "newwebs";
inline constexpr std::string_view kStartingArea = "newblocks";
inline constexpr std::string_view kStatisticsArea = "stats";
// The options and the page's own display settings.
inline constexpr std::string_view kPreferencesArea = "settings";

// What the page's requests work with: the agent, whose operations run the engine and so take it
// whole, and the page their answers go to. Both outlive the requests.
struct PageRequestContext {
    agent::AgentState& agent;
    platform::WebView& web;
};

// The remaining allowances as they stand now, by the document `settings` (none when it is null).
stats::Allowances allowancesNow(agent::AgentState& agent, const shared::Settings* settings);

// The page's requests of the agent: the values it reads, its saves, the operations on blocks and
// the statistics, each answered at once. Main queue only.
class PageRequests {
public:
    explicit PageRequests(PageRequestContext context) : context_(context) {}
    PageRequests(const PageRequests&) = delete;
    PageRequests& operator=(const PageRequests&) = delete;

    // Recomputes the remaining allowances the page asks for.
    void calculateAllowances();
    const stats::Allowances& allowances() const { return allowances_; }

    // The values the page reads: the document in force (nothing while none is loaded), the
    // allowances recomputed, the strictness rules of the lock guard, the interface theme.
    void answerSettings(const std::string& promiseId);
    void answerAllowances(const std::string& promiseId);
    void answerRules(const std::string& promiseId);
    void answerTheme(const std::string& promiseId);

    // The page's save: the document, the one its edits started from, the promise to answer and
    // the settings password the user gave.
    void storeSettings(const std::string& data, const std::optional<std::string>& base,
                       const std::optional<std::string>& promiseId, const std::optional<std::string>& settingsPassword);
    // The page's start and stop of a block, answered {result: "done" or "refused", reason,
    // settings}: the same rules and operations as the command line's.
    void startFromPage(const std::string& promiseId, const std::string& name, const std::string& lock,
                       const std::optional<std::string>& value, const std::optional<std::string>& settingsPassword);
    void stopFromPage(const std::string& promiseId, const std::string& name, const std::optional<std::string>& password,
                      const std::optional<std::string>& settingsPassword);
    // The page's other block operations, each the command line's own, answered {result: "stored",
    // "refused" or "failed", reason, settings}: the countdown of a delay lock, a new device block
    // ("lock", "logoff" or "shutdown"), the start or end of a break, a pause of every block for a
    // number of minutes and its end.
    void startCountdownFromPage(const std::string& promiseId, const std::string& name,
                                const std::optional<std::string>& settingsPassword);
    void addDeviceBlockFromPage(const std::string& promiseId, const std::string& name, const std::string& action,
                                const std::optional<std::string>& settingsPassword);
    void breakFromPage(const std::string& promiseId, const std::string& name, engine::BreakRequest request);
    void pauseFromPage(const std::string& promiseId, const std::string& minutes,
                       const std::optional<std::string>& settingsPassword);
    void resumeFromPage(const std::string& promiseId);
    // Deletes every statistic unless the settings password or a locked budget forbids it; answers
    // {result: "deleted", "refused" or "failed", reason} when asked with a promise.
    void deleteStatistics(const std::optional<std::string>& promiseId,
                          const std::optional<std::string>& settingsPassword);
    // The chart the page asks for, unless the statistics are protected and the password is missing.
    void answerStatistics(const std::vector<std::string>& request, const std::optional<std::string>& settingsPassword);

private:
    // Answers an operation of the page with what became of it and the document in force.
    void answerOperation(const std::string& promiseId, const engine::OperationOutcome& outcome);
    // Why the page may not act in the password's `area`; absent when it may.
    std::optional<std::string> settingsPasswordRefusal(std::string_view area,
                                                       const std::optional<std::string>& given) const;
    // Why a save that makes `to` of `from` may not change the options; absent when it may.
    std::optional<std::string> preferencesPasswordRefusal(const shared::Settings& from, const shared::Settings& to,
                                                          const std::optional<std::string>& given) const;
    void evaluate(std::string script) { context_.web.evaluate(std::move(script)); }

    PageRequestContext context_;
    stats::Allowances allowances_;
};

}  // namespace stillmoor::ui
