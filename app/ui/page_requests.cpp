#include "app/ui/page_requests.h"

#include <nlohmann/json.hpp>

#include "app/agent/agent_state.h"
#include "app/enforcement/block_creation.h"
#include "app/enforcement/block_stop.h"
#include "app/enforcement/start_request.h"
#include "app/engine/delay_lock_countdown.h"
#include "app/engine/guarded_change.h"
#include "app/engine/pause_requests.h"
#include "app/stats/chart_request.h"
#include "app/stats/statistics_deletion.h"
#include "app/ui/page_document.h"
#include "app/ui/page_script.h"
#include "platform/bounded_json.h"
#include "platform/mutex.h"
#include "platform/random_text.h"
#include "platform/read_limits.h"
#include "shared/block_text.h"
#include "shared/block_text_lock.h"
#include "shared/block_text_names.h"
#include "shared/control_characters.h"
#include "shared/date_helpers.h"
#include "shared/lower_case.h"
#include "shared/password_areas.h"
#include "shared/text_switches.h"

namespace stillmoor::ui {
namespace {

using enforcement::StartRequest;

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

// The longest pause the page offers: a week.
constexpr std::int64_t kLongestPauseMinutes = 7 * 24 * 60;

// A pause's length as the page sends it: a whole number of minutes within the week.
std::optional<std::int64_t> pauseMinutes(std::string_view text) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const auto minutes = shared::blockIntegerOrZero(text);
    if (minutes < 1 || minutes > kLongestPauseMinutes) return std::nullopt;
    return minutes;
}

bool isBlank(std::string_view name) { return name.find_first_not_of(" \t") == std::string_view::npos; }

// What the page is told of a device block that was not added.
std::string newBlockRefusal(const std::string& name, const enforcement::NewBlockRefusal& refusal) {
    switch (refusal.reason) {
        case enforcement::NewBlockRefusal::Reason::nameUsed:
            return "There is a block or device block named " + shared::quotedBlockName(name) + " already.";
        case enforcement::NewBlockRefusal::Reason::nameNotPrintable:
            return shared::quotedBlockName(shared::withControlCharactersEscaped(name)) +
                   " can't be a block's name: it holds control characters.";
        case enforcement::NewBlockRefusal::Reason::refusedByGuard:
            break;
    }
    return refusal.guardReason;
}

std::optional<std::string> passwordRefusal(const std::string& password, const std::optional<std::string>& given) {
    if (!given) return "This is protected by the settings password. Enter it to go on.";
    if (*given != password) return "The settings password is not right.";
    return std::nullopt;
}

// The passwords a page's save sets, as the page sends them; absent when they do not read.
std::optional<engine::NewPasswords> readNewPasswords(std::string_view text) {
    const auto json = platform::parseBoundedJson(text, {platform::read_limits::kPageMessage});
    if (!json || !json->is_object()) return std::nullopt;
    engine::NewPasswords passwords;
    auto names = [](const nlohmann::json& value, std::map<std::string, std::string, std::less<>>& into) {
        if (!value.is_object()) return false;
        for (const auto& [key, entry] : value.items()) {
            if (!entry.is_string()) return false;
            into[key] = entry.get<std::string>();
        }
        return true;
    };
    for (const auto& [key, value] : json->items()) {
        if (key == "settings" && value.is_string()) {
            passwords.settings = value.get<std::string>();
        } else if (!((key == "blocks" && names(value, passwords.blocks)) ||
                     (key == "renamed" && names(value, passwords.renamed)))) {
            return std::nullopt;
        }
    }
    return passwords;
}

// The characters of the random text typed to stop a block, as those of a random-text break: none
// that reads like another.
constexpr std::string_view kRandomTextLetters = "abcdefghjkmnpqrstuvwxyz23456789";
constexpr std::int64_t kLongestRandomText = 5000;
constexpr std::int64_t kUsualRandomText = 30;

// The length of the text a block's lock asks for: its `randomTextLength` within what the command
// line takes, the usual length where it does not read.
std::size_t randomTextLengthOf(const shared::Block& block) {
    const auto length = shared::parseBlockInteger(block.randomTextLength).value_or(kUsualRandomText);
    return static_cast<std::size_t>(std::clamp<std::int64_t>(length, 1, kLongestRandomText));
}

bool preferencesDiffer(const shared::Settings& from, const shared::Settings& to) {
    return from.settings != to.settings || from.additional.scheduleShowAll != to.additional.scheduleShowAll ||
           from.additional.blocksOrder != to.additional.blocksOrder;
}

// A change that was made: done once stored; failed, though in force, when its save failed.
void answerMade(const auto& answer, const engine::OperationOutcome& made) {
    if (made.isDone()) return answer("done", "");
    answer("failed", engine::kInForceNotSaved);
}

// The answer to a save: {"result": "stored", "refused" or "failed", "reason": the sentence to
// show, "settings" and "locks": the document in force afterwards}.
std::string pageSaveAnswer(const engine::PageSave& save, Date now) {
    static constexpr std::string_view kResults[] = {"stored", "refused", "failed"};
    return changeAnswer(kResults[static_cast<int>(save.status)], save.reason, save.settings, now);
}

}  // namespace

stats::Allowances allowancesNow(agent::AgentState& agent, const shared::Settings* settings) {
    return stats::calculateAllowances({agent.platform.clock, settings, agent.databases.helper.load(),
                                       agent.databases.browser.load(), agent.platform.session.loginName()});
}

void PageRequests::calculateAllowances() {
    const auto settings = context_.agent.currentSettings.copy();
    allowances_ = allowancesNow(context_.agent, settings ? &*settings : nullptr);
}

void PageRequests::answerSettings(const std::string& promiseId) {
    const auto settings = context_.agent.currentSettings.copy();
    if (!settings) return;
    if (auto json = pageSettingsJson(*settings)) evaluate(resolvePromiseWithJson(promiseId, *json));
}

void PageRequests::answerLocks(const std::string& promiseId) {
    const auto settings = context_.agent.currentSettings.copy();
    if (!settings) return;
    evaluate(resolvePromiseWithJson(promiseId, locksValue(*settings, context_.agent.platform.clock.now())));
}

std::string PageRequests::changeAnswerNow(std::string_view result, std::string_view reason) const {
    return changeAnswer(result, reason, context_.agent.currentSettings.copy(), context_.agent.platform.clock.now());
}

void PageRequests::answerAllowances(const std::string& promiseId) {
    calculateAllowances();
    try {
        evaluate(resolvePromiseWithJson(promiseId, nlohmann::json(allowances_).dump()));
    } catch (const nlohmann::json::exception&) {
        // A name JSON cannot carry: the page gets no answer, as for any failed encoding.
    }
}

void PageRequests::answerRules(const std::string& promiseId) {
    evaluate(resolvePromiseWithJson(promiseId, rulesValue()));
}

void PageRequests::answerTheme(const std::string& promiseId) {
    const auto style = context_.agent.platform.standardDefaults.string("AppleInterfaceStyle");
    evaluate(resolvePromiseWithText(promiseId, shared::lowerCased(style.value_or("light"))));
}

void PageRequests::storeSettings(const std::string& data, const std::optional<std::string>& base,
                                 const std::optional<std::string>& promiseId,
                                 const std::optional<std::string>& settingsPassword,
                                 const std::optional<std::string>& passwords) {
    auto answer = [&](const engine::PageSave& save) {
        if (promiseId)
            evaluate(resolvePromiseWithJson(*promiseId, pageSaveAnswer(save, context_.agent.platform.clock.now())));
    };
    auto refused = [&](std::string reason) {
        answer({engine::PageSave::Status::refused, std::move(reason), context_.agent.currentSettings.copy()});
    };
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
    if (base) {
        auto decodedBase = shared::decodeSettings(*base);
        if (!decodedBase) {
            refused("The settings the changes started from could not be read. Nothing was saved.");
            return;
        }
        baseSettings = std::move(*decodedBase);
    }
    engine::NewPasswords newPasswords;
    if (passwords) {
        auto read = readNewPasswords(*passwords);
        if (!read) {
            refused("The passwords the page sent could not be read. Nothing was saved.");
            return;
        }
        newPasswords = std::move(*read);
    }
    const auto current = context_.agent.currentSettings.copy();
    const shared::Settings& from = baseSettings ? *baseSettings : current ? *current : *settings;
    if (auto denied = preferencesPasswordRefusal(from, *settings, newPasswords, settingsPassword)) {
        refused(std::move(*denied));
        return;
    }
    // The settings password given opens what it locks, as far as switching it off.
    shared::Openings proven;
    if (current && settingsPassword && !current->settings.password.empty() &&
        *settingsPassword == current->settings.password)
        proven = shared::Opening::settingsPassword;
    const auto save =
        engine::storeFromPage(engine::operationContext(context_.agent), baseSettings, *settings, newPasswords, proven);
    answer(save);
    if (save.status != engine::PageSave::Status::refused) calculateAllowances();
}

void PageRequests::checkSettingsPassword(const std::string& promiseId, const std::optional<std::string>& given) {
    const auto settings = context_.agent.currentSettings.copy();
    const std::string& password = settings ? settings->settings.password : std::string();
    auto refusal = password.empty() ? std::nullopt : passwordRefusal(password, given);
    evaluate(resolvePromiseWithJson(promiseId, changeAnswer(refusal ? "refused" : "done", refusal.value_or(""),
                                                            std::nullopt, context_.agent.platform.clock.now())));
}

std::optional<std::string> PageRequests::settingsPasswordRefusal(std::string_view area,
                                                                 const std::optional<std::string>& given) const {
    const auto settings = context_.agent.currentSettings.copy();
    if (!settings || !isAreaProtected(settings->settings, area)) return std::nullopt;
    return passwordRefusal(settings->settings.password, given);
}

std::optional<std::string> PageRequests::preferencesPasswordRefusal(const shared::Settings& from,
                                                                    const shared::Settings& to,
                                                                    const engine::NewPasswords& passwords,
                                                                    const std::optional<std::string>& given) const {
    const auto settings = context_.agent.currentSettings.copy();
    if (!settings || settings->settings.password.empty()) return std::nullopt;
    // The password and what it guards are never changed without it, whatever it guards: else it could
    // simply be taken away.
    const bool touchesPassword = (passwords.settings && *passwords.settings != settings->settings.password) ||
                                 from.settings.passwordStrict != to.settings.passwordStrict;
    if (!touchesPassword && !(preferencesDiffer(from, to) && isAreaProtected(settings->settings, kPreferencesArea)))
        return std::nullopt;
    return passwordRefusal(settings->settings.password, given);
}

void PageRequests::startFromPage(const std::string& promiseId, const std::string& name, const std::string& lock,
                                 const std::optional<std::string>& value,
                                 const std::optional<std::string>& settingsPassword) {
    auto answer = [&](std::string_view result, std::string_view reason) {
        evaluate(resolvePromiseWithJson(promiseId, changeAnswerNow(result, reason)));
    };
    if (auto denied = settingsPasswordRefusal(kStartingArea, settingsPassword)) return answer("refused", *denied);
    const auto request = startRequestOf(lock, value);
    if (!request) return answer("refused", enforcement::kLockParametersInvalid);
    const engine::OperationOutcome outcome =
        enforcement::requestStart(enforcement::startContext(context_.agent), enforcement::StartSource::page, name,
                                  *request, context_.agent.platform.clock.now());
    if (outcome.isRefused()) return answer("refused", outcome.refusal());
    calculateAllowances();
    answerMade(answer, outcome);
}

shared::Openings PageRequests::provenOpenings(const std::string& name, const shared::Settings& settings,
                                              const std::optional<std::string>& password,
                                              const std::optional<std::string>& settingsPassword,
                                              const std::optional<std::string>& randomText) {
    const shared::Block& block = settings.blocks.at(name);
    shared::Openings proven;
    if (password && !block.password.empty() && *password == block.password) proven = shared::Opening::blockPassword;
    if (settingsPassword && !settings.settings.password.empty() && *settingsPassword == settings.settings.password)
        proven = proven | shared::Opening::settingsPassword;
    // The text opens once, right or wrong.
    if (randomText && stopText_ && stopText_->name == name && *randomText == stopText_->text)
        proven = proven | shared::Opening::randomText;
    if (randomText) stopText_.reset();
    return proven;
}

void PageRequests::stopFromPage(const std::string& promiseId, const std::string& name,
                                const std::optional<std::string>& password,
                                const std::optional<std::string>& settingsPassword,
                                const std::optional<std::string>& randomText) {
    auto answer = [&](std::string_view result, std::string_view reason) {
        evaluate(resolvePromiseWithJson(promiseId, changeAnswerNow(result, reason)));
    };
    if (auto denied = settingsPasswordRefusal(kEditingArea, settingsPassword)) return answer("refused", *denied);
    // Judged and stopped under one hold, so the block cannot change in between.
    platform::MutexLock lock(context_.agent.blockMutex);
    const auto settings = context_.agent.currentSettings.copy();
    if (!settings || !settings->blocks.contains(name)) return answer("refused", "There is no block by that name.");
    const shared::Block& block = settings->blocks.at(name);
    const std::string shown = shared::quotedBlockName(name);
    if (!shared::isExactlyTrue(block.enabled)) return answer("refused", shown + " is not running.");
    const Date now = context_.agent.platform.clock.now();
    const shared::LockHold hold = shared::readLock(block, now).lock;
    const shared::Openings proven = provenOpenings(name, *settings, password, settingsPassword, randomText);
    if (hold.held && !hold.opens.meets(proven)) {
        using shared::Opening;
        if (hold.opens.has(Opening::blockPassword))
            return answer("refused", password ? "That is not the password of " + shown + "."
                                              : shown + " is locked with a password. Enter it to stop the block.");
        if (hold.opens.has(Opening::settingsPassword))
            return answer("refused",
                          settingsPassword
                              ? std::string("The settings password is not right.")
                              : shown + " is locked with the settings password. Enter it to stop the block.");
        if (hold.opens.has(Opening::randomText))
            return answer("refused", randomText ? "The text typed is not the one shown. Type the new text."
                                                : shown +
                                                      " is locked behind random text. Type the text shown to stop "
                                                      "the block.");
        return answer("refused", shown + " is locked, so it can't be stopped until its lock ends.");
    }
    const engine::OperationOutcome outcome =
        enforcement::stopBlock(engine::operationContext(context_.agent), name, now, proven);
    if (outcome.isRefused()) return answer("refused", outcome.refusal());
    calculateAllowances();
    answerMade(answer, outcome);
}

void PageRequests::randomTextForStop(const std::string& promiseId, const std::string& name) {
    auto refuse = [&](const std::string& reason) {
        evaluate(resolvePromiseWithJson(promiseId, changeAnswerNow("refused", reason)));
    };
    stopText_.reset();
    const auto settings = context_.agent.currentSettings.copy();
    if (!settings || !settings->blocks.contains(name)) return refuse("There is no block by that name.");
    const shared::Block& block = settings->blocks.at(name);
    const auto hold = shared::readLock(block, context_.agent.platform.clock.now()).lock;
    if (!hold.opens.has(shared::Opening::randomText))
        return refuse(shared::quotedBlockName(name) + " is not locked behind random text.");
    auto text = platform::randomText(randomTextLengthOf(block), kRandomTextLetters);
    if (!text) return refuse("No random text could be made. Try again.");
    stopText_ = StopText{name, *text};
    evaluate(resolvePromiseWithJson(
        promiseId, nlohmann::json{{"result", "done"}, {"reason", ""}, {"text", std::move(*text)}}.dump()));
}

void PageRequests::answerOperation(const std::string& promiseId, const engine::OperationOutcome& outcome) {
    std::string_view result = "stored";
    std::string reason;
    if (outcome.isRefused()) {
        result = "refused";
        reason = outcome.refusal();
    } else if (outcome.isSaveFailed()) {
        result = "failed";
        reason = engine::kInForceNotSaved;
    }
    if (result != "refused") calculateAllowances();
    evaluate(resolvePromiseWithJson(promiseId, changeAnswerNow(result, reason)));
}

void PageRequests::startCountdownFromPage(const std::string& promiseId, const std::string& name,
                                          const std::optional<std::string>& settingsPassword) {
    // The countdown ends the lock, and may switch the block off: as much as a stop.
    if (auto denied = settingsPasswordRefusal(kEditingArea, settingsPassword))
        return answerOperation(promiseId, engine::OperationOutcome::refused(std::move(*denied)));
    answerOperation(promiseId, engine::startDelayLockCountdown(engine::operationContext(context_.agent), name));
}

void PageRequests::addDeviceBlockFromPage(const std::string& promiseId, const std::string& name,
                                          const std::string& action,
                                          const std::optional<std::string>& settingsPassword) {
    auto refuse = [&](std::string reason) {
        answerOperation(promiseId, engine::OperationOutcome::refused(std::move(reason)));
    };
    if (auto denied = settingsPasswordRefusal(kEditingArea, settingsPassword)) return refuse(std::move(*denied));
    const auto deviceAction = enforcement::deviceActionOfWord(action);
    if (!deviceAction) return refuse("Choose what the device block does: lock the screen, log out or shut down.");
    if (isBlank(name)) return refuse("A device block needs a name.");
    const auto added = enforcement::addDeviceBlock(engine::operationContext(context_.agent), name, *deviceAction);
    if (!added) return refuse(newBlockRefusal(name, added.reason()));
    answerOperation(promiseId, engine::OperationOutcome::ofSave(*added));
}

void PageRequests::breakFromPage(const std::string& promiseId, const std::string& name, engine::BreakRequest request) {
    // No settings password, as on the command line and in the browsers: a break is the block's own.
    answerOperation(promiseId, engine::requestBreak(engine::operationContext(context_.agent), name, request));
}

void PageRequests::pauseFromPage(const std::string& promiseId, const std::string& minutes,
                                 const std::optional<std::string>& settingsPassword) {
    auto refuse = [&](std::string reason) {
        answerOperation(promiseId, engine::OperationOutcome::refused(std::move(reason)));
    };
    // Lifts every block for a while: as much as a stop.
    if (auto denied = settingsPasswordRefusal(kEditingArea, settingsPassword)) return refuse(std::move(*denied));
    const auto length = pauseMinutes(minutes);
    if (!length) return refuse("A pause lasts a whole number of minutes, from 1 to 10080 (a week).");
    // The option read and the pause made under one hold, so that the option cannot change between.
    platform::MutexLock lock(context_.agent.blockMutex);
    const auto settings = context_.agent.currentSettings.copy();
    if (settings && shared::isNotFalse(settings->settings.blockCharity))
        return refuse("Pausing is turned off in the preferences.");
    const Date end = shared::addingMinutes(context_.agent.platform.clock.now(), *length);
    answerOperation(promiseId, engine::pauseBlocksUntil(engine::operationContext(context_.agent),
                                                        engine::ChangeAuthority::page, end));
}

void PageRequests::resumeFromPage(const std::string& promiseId) {
    answerOperation(promiseId,
                    engine::resumeBlocks(engine::operationContext(context_.agent), engine::ChangeAuthority::page));
}

void PageRequests::deleteStatistics(const std::optional<std::string>& promiseId,
                                    const std::optional<std::string>& settingsPassword) {
    auto answer = [&](std::string_view result, std::string_view reason) {
        if (promiseId)
            evaluate(resolvePromiseWithJson(
                *promiseId, changeAnswer(result, reason, std::nullopt, context_.agent.platform.clock.now())));
    };
    if (auto denied = settingsPasswordRefusal(kStatisticsArea, settingsPassword)) return answer("refused", *denied);
    shared::Status deleted;
    {
        // No block may be locked, with its budget, between the check and the deletion.
        platform::MutexLock lock(context_.agent.blockMutex);
        if (auto refused = stats::statisticsDeletionRefusal(context_.agent.currentSettings.copy(),
                                                            context_.agent.platform.clock.now()))
            return answer("refused", *refused);
        deleted = stats::deleteAllStatistics(context_.agent.databases, context_.agent.platform.console);
    }
    // A file that was emptied changes the allowances even when the other one failed.
    calculateAllowances();
    if (!deleted) return answer("failed", deleted.reason());
    answer("deleted", "");
}

void PageRequests::answerStatistics(const std::vector<std::string>& request,
                                    const std::optional<std::string>& settingsPassword) {
    const std::string& promiseId = request[5];
    if (settingsPasswordRefusal(kStatisticsArea, settingsPassword)) {
        evaluate(
            resolvePromiseWithText(promiseId, settingsPassword ? "error:password-wrong" : "error:password-needed"));
        return;
    }
    const auto settings = context_.agent.currentSettings.copy();
    const auto chart = stats::buildStatisticsChart(
        {settings ? &*settings : nullptr, &context_.agent.platform.standardDefaults, &context_.agent.platform.workspace,
         context_.agent.databases.helper.load(), context_.agent.databases.browser.load()},
        request[0], request[1], request[2], request[3], request[4]);
    evaluate(resolvePromiseWithText(promiseId, chart));
}

}  // namespace stillmoor::ui
