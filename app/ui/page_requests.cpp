// The page's requests that act on blocks and statistics, under the same rules as the command line.

#include "app/agent/agent_state.h"
#include "app/enforcement/block_stop.h"
#include "app/enforcement/start_request.h"
#include "app/engine/guarded_change.h"
#include "app/stats/chart_request.h"
#include "app/stats/statistics_deletion.h"
#include "app/ui/page_script.h"
#include "app/ui/view_controller.h"
#include "platform/mutex.h"
#include "shared/block_text.h"
#include "shared/block_text_names.h"
#include "shared/password_areas.h"

namespace stillmoor::ui {
namespace {

using enforcement::StartRequest;

std::string inQuotes(std::string_view name) {
    return "\u201c" + std::string(shared::displayBlockName(name)) + "\u201d";
}

// The request the page's lock word and value stand for; absent when they stand for none.
std::optional<StartRequest> startRequestOf(std::string_view lock, const std::optional<std::string>& value) {
    if (lock == "none") return StartRequest::noLock();
    if (lock == "as-is") return StartRequest::asIs();
    if (!value) return std::nullopt;
    if (lock == "password") return StartRequest::behindPassword(*value);
    auto number = shared::parseBlockInteger(*value);
    if (!number) return std::nullopt;
    if (lock == "timed") return StartRequest::timedFor(*number);
    if (lock == "randomText") return StartRequest::behindRandomText(*number);
    return std::nullopt;
}

// A change that was made: done once stored; failed, though in force, when its save failed.
void answerMade(const auto& answer, const storage::SaveResult& saved) {
    if (saved) return answer("done", "");
    answer("failed", engine::kInForceNotSaved);
}

}  // namespace

std::optional<std::string> ViewController::settingsPasswordRefusal(std::string_view area,
                                                                   const std::optional<std::string>& given) const {
    const auto settings = agent_.currentSettings.copy();
    if (!settings || !isAreaProtected(settings->settings, area)) return std::nullopt;
    if (!given) return "This is protected by the settings password. Enter it to go on.";
    if (*given != settings->settings.password) return "The settings password is not right.";
    return std::nullopt;
}

void ViewController::startFromPage(const std::string& promiseId, const std::string& name, const std::string& lock,
                                   const std::optional<std::string>& value,
                                   const std::optional<std::string>& settingsPassword) {
    auto answer = [&](std::string_view result, std::string_view reason) {
        evaluate(resolvePromiseWithJson(promiseId, changeAnswer(result, reason, agent_.currentSettings.copy())));
    };
    if (auto denied = settingsPasswordRefusal(kStartingArea, settingsPassword)) return answer("refused", *denied);
    const auto request = startRequestOf(lock, value);
    if (!request) return answer("refused", enforcement::kLockParametersInvalid);
    const engine::OperationResult outcome =
        enforcement::requestStart(agent_, enforcement::StartSource::page, name, *request, agent_.platform.clock.now());
    if (!outcome) return answer("refused", outcome.reason());
    calculateAllowances();
    answerMade(answer, *outcome);
}

void ViewController::stopFromPage(const std::string& promiseId, const std::string& name,
                                  const std::optional<std::string>& password,
                                  const std::optional<std::string>& settingsPassword) {
    auto answer = [&](std::string_view result, std::string_view reason) {
        evaluate(resolvePromiseWithJson(promiseId, changeAnswer(result, reason, agent_.currentSettings.copy())));
    };
    if (auto denied = settingsPasswordRefusal(kEditingArea, settingsPassword)) return answer("refused", *denied);
    // Judged and stopped under one hold, so the block cannot change in between.
    platform::MutexLock lock(agent_.blockMutex);
    const auto settings = agent_.currentSettings.copy();
    if (!settings || !settings->blocks.contains(name)) return answer("refused", "There is no block by that name.");
    const shared::Block& block = settings->blocks.at(name);
    bool withPassword = false;
    switch (enforcement::stopRule(name, block)) {
        case enforcement::StopRule::notRunning:
            return answer("refused", inQuotes(name) + " is not running.");
        case enforcement::StopRule::unlocked:
            break;
        case enforcement::StopRule::blockPassword:
            if (!password)
                return answer("refused", inQuotes(name) + " is locked with a password. Enter it to stop the block.");
            if (!enforcement::opensBlockPassword(block, *password))
                return answer("refused", "That is not the password of " + inQuotes(name) + ".");
            withPassword = true;
            break;
        case enforcement::StopRule::locked:
            return answer("refused", inQuotes(name) + " is locked, so it can't be stopped until its lock ends.");
    }
    const engine::OperationResult outcome =
        enforcement::stopBlock(agent_, name, agent_.platform.clock.now(), withPassword);
    if (!outcome) return answer("refused", outcome.reason());
    calculateAllowances();
    answerMade(answer, *outcome);
}

void ViewController::deleteStatistics(const std::optional<std::string>& promiseId,
                                      const std::optional<std::string>& settingsPassword) {
    auto answer = [&](std::string_view result, std::string_view reason) {
        if (promiseId) evaluate(resolvePromiseWithJson(*promiseId, changeAnswer(result, reason, std::nullopt)));
    };
    if (auto denied = settingsPasswordRefusal(kStatisticsArea, settingsPassword)) return answer("refused", *denied);
    shared::Status deleted;
    {
        // No block may be locked, with its budget, between the check and the deletion.
        platform::MutexLock lock(agent_.blockMutex);
        if (auto refused = stats::statisticsDeletionRefusal(agent_.currentSettings.copy(), agent_.platform.clock.now()))
            return answer("refused", *refused);
        deleted = stats::deleteAllStatistics(agent_.databases);
    }
    // A file that was emptied changes the allowances even when the other one failed.
    calculateAllowances();
    if (!deleted) return answer("failed", deleted.reason());
    answer("deleted", "");
}

void ViewController::answerStatistics(const std::vector<std::string>& request,
                                      const std::optional<std::string>& settingsPassword) {
    const std::string& promiseId = request[5];
    if (settingsPasswordRefusal(kStatisticsArea, settingsPassword)) {
        evaluate(
            resolvePromiseWithText(promiseId, settingsPassword ? "error:password-wrong" : "error:password-needed"));
        return;
    }
    const auto settings = agent_.currentSettings.copy();
    const auto chart = stats::buildStatisticsChart(
        {settings ? &*settings : nullptr, &agent_.platform.standardDefaults, &agent_.platform.workspace,
         agent_.databases.helper.load(), agent_.databases.browser.load()},
        request[0], request[1], request[2], request[3], request[4]);
    evaluate(resolvePromiseWithText(promiseId, chart));
}

}  // namespace stillmoor::ui
