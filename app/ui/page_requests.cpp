#include "app/ui/page_requests.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include <nlohmann/json.hpp>

#include "app/agent/agent_state.h"
#include "app/enforcement/block_creation.h"
#include "app/enforcement/block_stop.h"
#include "app/enforcement/password_attempts.h"
#include "app/enforcement/start_request.h"
#include "app/engine/delay_lock_countdown.h"
#include "app/engine/guarded_change.h"
#include "app/engine/pause_requests.h"
#include "app/stats/chart_request.h"
#include "app/stats/statistics_deletion.h"
#include "app/ui/page_document.h"
#include "app/ui/page_script.h"
#include "platform/bounded_json.h"
#include "platform/freed_memory.h"
#include "platform/mutex.h"
#include "platform/random_text.h"
#include "platform/read_limits.h"
#include "shared/block_text.h"
#include "shared/block_text_lock.h"
#include "shared/block_text_names.h"
#include "shared/block_text_stamps.h"
#include "shared/control_characters.h"
#include "shared/date_helpers.h"
#include "shared/lower_case.h"
#include "shared/password_areas.h"
#include "shared/random_text_length.h"
#include "shared/text_switches.h"

namespace stillmoor::ui {
namespace {

using enforcement::StartRequest;

// The request the page's lock word and value stand for; absent when they stand for none.
std::optional<StartRequest> startRequestOf(std::string_view word, const std::optional<std::string>& value) {
    const auto* found = std::find_if(std::begin(kPageStartWords), std::end(kPageStartWords),
                                     [&](const auto& start) { return start.second == word; });
    if (found == std::end(kPageStartWords)) return std::nullopt;
    switch (found->first) {
        case StartRequest::Lock::none:
            return StartRequest::noLock();
        case StartRequest::Lock::asIs:
            return StartRequest::asIs();
        case StartRequest::Lock::password:
            if (!value) return std::nullopt;
            return StartRequest::behindPassword(*value);
        case StartRequest::Lock::timed:
        case StartRequest::Lock::randomText:
            if (!value) return std::nullopt;
            return StartRequest::ofTypedNumber(found->first, *value);
    }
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

// What the page is told of a device block's name it does not take.
enforcement::NameRefusals deviceBlockNameRefusals(const std::string& name) {
    return {.used = std::string(shared::kUsedNameReason),
            .notPrintable = shared::quotedBlockName(shared::withControlCharactersEscaped(name)) +
                            " can't be a block's name: it holds control characters.",
            .blank = "A device block needs a name.",
            .reserved = std::string(shared::kReservedNamesReason),
            .devicePrefix = std::string(shared::kDevicePrefixReason)};
}

// The statistics' own words for the settings password they need.
constexpr std::string_view kStatisticsPasswordNeeded =
    "The statistics are protected by the settings password. Enter it to see them.";

// Asks for the settings password with `needed`, and refuses a given one that is not `password`, or
// that waits after wrong tries, as one of the request's `attempts`.
std::optional<std::string> passwordRefusal(enforcement::PasswordAttempts& attempts, const std::string& password,
                                           const std::optional<std::string>& given,
                                           std::string_view needed = kSettingsPasswordNeeded) {
    if (!given) return std::string(needed);
    const auto tried = attempts.check(password, *given);
    switch (tried.verdict) {
        case enforcement::PasswordTry::Verdict::right:
            return std::nullopt;
        case enforcement::PasswordTry::Verdict::notGiven:
            return std::string(needed);
        case enforcement::PasswordTry::Verdict::waiting:
            return tried.refusal;
        case enforcement::PasswordTry::Verdict::wrong:
            break;
    }
    return "The settings password is not right.";
}

// The passwords a page's save sets, as the page sends them; absent when they do not read.
std::optional<engine::NewPasswords> readNewPasswords(std::string_view text) {
    const auto json = platform::parseBoundedOrderedJson(text, {platform::read_limits::kPageMessage});
    if (!json || !json->is_object()) return std::nullopt;
    engine::NewPasswords passwords;
    auto names = [](const PageJson& value, std::map<std::string, std::string, std::less<>>& into) {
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

// The number of a document sent to the page, as the page names it.
std::optional<std::uint64_t> versionNumber(std::string_view text) {
    std::uint64_t number = 0;
    const auto* end = text.data() + text.size();
    if (text.empty() || text.size() > 18 || std::from_chars(text.data(), end, number).ptr != end) return std::nullopt;
    return number;
}

bool preferencesDiffer(const shared::Settings& from, const shared::Settings& to) {
    return from.settings != to.settings || from.additional.scheduleShowAll != to.additional.scheduleShowAll ||
           from.additional.blocksOrder != to.additional.blocksOrder;
}

}  // namespace

stats::Allowances allowancesNow(const platform::Clock& clock, const storage::Databases& databases,
                                const platform::Session& session, const shared::Settings* settings,
                                shared::UsageFigures& lastFigures) {
    shared::UsageContext usage{clock, settings, databases.helper.load(), databases.browser.load(), session.loginName()};
    usage.lastFigures = &lastFigures;
    return stats::calculateAllowances(usage);
}

void PageRequests::calculateAllowances() {
    const auto settings = context_.agent.currentSettings.copy();
    auto& agent = context_.agent;
    allowances_ = allowancesNow(agent.platform.clock, agent.databases, agent.platform.session,
                                settings ? &*settings : nullptr, agent.usageFigures);
}

void PageRequests::answerSettings(const std::string& promiseId) {
    const auto settings = context_.agent.currentSettings.copy();
    if (!settings) return;
    if (auto json = pageSettingsJson(*settings)) evaluate(resolvePromiseWithJson(promiseId, *json));
}

void PageRequests::answerDocument(const std::string& promiseId) {
    const auto settings = context_.agent.currentSettings.copy();
    if (!settings) return;
    const auto document = firstNumberedDocument(*settings, context_.versions);
    if (!document) return;
    evaluate(resolvePromiseWithJson(promiseId, R"({"version":)" + std::to_string(*document->version) +
                                                   R"(,"settings":)" + document->json + R"(,"locks":)" +
                                                   locksValue(*settings, context_.agent.platform.clock.now()) + "}"));
}

void PageRequests::answerLocks(const std::string& promiseId) {
    const auto settings = context_.agent.currentSettings.copy();
    if (!settings) return;
    evaluate(resolvePromiseWithJson(promiseId, locksValue(*settings, context_.agent.platform.clock.now())));
}

std::string PageRequests::changeAnswerNow(const PageAnswer& answer, const shared::Settings* edited) const {
    return changeAnswer(answer, context_.agent.currentSettings.copy(), context_.agent.platform.clock.now(),
                        context_.versions, edited);
}

void PageRequests::answerAllowances(const std::string& promiseId) {
    calculateAllowances();
    try {
        evaluate(resolvePromiseWithJson(promiseId, PageJson(allowances_).dump()));
    } catch (const PageJson::exception&) {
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

std::variant<PageRequests::SaveDocuments, PageAnswer> PageRequests::saveDocuments(const PageSaveRequest& save) const {
    auto refused = [](std::string_view reason) { return PageAnswer{PageResult::refused, std::string(reason)}; };
    static constexpr std::string_view kUnread = "The settings the page sent could not be read. Nothing was saved.";
    static constexpr std::string_view kBaseUnread =
        "The settings the changes started from could not be read. Nothing was saved.";
    SaveDocuments documents;
    if (!save.change) {
        // Both texts are UTF-8: the body's reader accepts nothing else.
        auto edited = shared::decodeSettings(save.data.value_or(""));
        if (!edited) return refused(kUnread);
        documents.edited = std::move(*edited);
        if (save.base) {
            auto base = shared::decodeSettings(*save.base);
            if (!base) return refused(kBaseUnread);
            documents.base = std::move(*base);
        }
        return documents;
    }
    const auto version = save.version ? versionNumber(*save.version) : std::nullopt;
    const auto sent = version ? context_.versions.document(*version) : std::nullopt;
    if (!sent) {
        return PageAnswer{PageResult::outdated,
                          "The settings this change was made to are no longer at hand. Nothing was saved."};
    }
    auto made = pageSaveDocuments(*sent, save.baseChange ? &*save.baseChange : nullptr, *save.change);
    if (!made) {
        switch (made.reason()) {
            case PageChangeRefusal::unfit:
                return refused(
                    "The changes the page sent do not fit the settings they were made to. Nothing was saved.");
            case PageChangeRefusal::baseUnreadable:
                return refused(kBaseUnread);
            case PageChangeRefusal::unreadable:
                return refused(kUnread);
        }
    }
    documents.base = std::move(made->base);
    documents.edited = std::move(made->edited);
    documents.fromChanges = true;
    return documents;
}

void PageRequests::storeSettings(const PageSaveRequest& save) {
    if (!save.data && !save.change) return;
    saveAndAnswer(save);
    // The documents the save made, the lists it copied and the versions its answer replaced are
    // freed by now: the allocator would keep as much as the document several times over, up to the
    // size of the largest save, until the agent ends. Free blocks are few after a small one.
    platform::returnFreedMemory();
}

// A save, in its steps: apply the page's changes to the document it was sent; check the passwords
// it needs; guard, encode and store it (engine::storeFromPage: merged into the document in force,
// judged by the lock guard, encoded once, held to the largest document, kept and stored, all under
// the document's locks); answer with what changed from the page's edited document.
void PageRequests::saveAndAnswer(const PageSaveRequest& save) {
    auto refuse = [&](std::string reason) {
        answerOperation(save.promiseId, engine::OperationOutcome::refused(std::move(reason)));
    };
    auto attempts = passwordAttempts();
    if (auto denied = settingsPasswordRefusal(attempts, shared::kEditingArea, save.settingsPassword))
        return refuse(std::move(*denied));

    auto applied = saveDocuments(save);
    if (auto* refusal = std::get_if<PageAnswer>(&applied)) {
        if (save.promiseId) evaluate(resolvePromiseWithJson(*save.promiseId, changeAnswerNow(*refusal)));
        return;
    }
    const auto& documents = std::get<SaveDocuments>(applied);

    engine::NewPasswords newPasswords;
    if (save.passwords) {
        auto read = readNewPasswords(*save.passwords);
        if (!read) return refuse("The passwords the page sent could not be read. Nothing was saved.");
        newPasswords = std::move(*read);
    }
    const auto proven = savePasswordsProven(attempts, documents, newPasswords, save.settingsPassword);
    if (auto* refusal = std::get_if<std::string>(&proven)) return refuse(std::move(*refusal));

    const auto outcome = engine::storeFromPage(engine::operationContext(context_.agent), documents.base,
                                               documents.edited, newPasswords, std::get<shared::Openings>(proven));

    // What was stored is the page's own document, with what changed meanwhile: said from it. A
    // refusal leaves the document the page was sent, which says less.
    const bool fromEdited = documents.fromChanges && !outcome.isRefused();
    answerOperation(save.promiseId, outcome, fromEdited ? &documents.edited : nullptr);
}

std::variant<shared::Openings, std::string> PageRequests::savePasswordsProven(
    enforcement::PasswordAttempts& attempts, const SaveDocuments& documents, const engine::NewPasswords& passwords,
    const std::optional<std::string>& settingsPassword) const {
    const auto current = context_.agent.currentSettings.copy();
    const shared::Settings& from = documents.base ? *documents.base : current ? *current : documents.edited;
    if (auto denied = preferencesPasswordRefusal(attempts, from, documents.edited, passwords, settingsPassword))
        return std::move(*denied);
    if (!current) return shared::Openings{};
    // A held block's own password is kept: one set over it that the guard finds unchanged was a guess
    // of it, so each is tried as one.
    const Date now = context_.agent.platform.clock.now();
    for (const auto& [name, password] : passwords.blocks) {
        auto block = current->blocks.find(name);
        if (block == current->blocks.end() || shared::lockKind(block->second.lock) != shared::LockKind::password ||
            !shared::lockHolds(name, block->second, now))
            continue;
        const auto tried = enforcement::opensBlockPassword(attempts, block->second, password);
        if (tried.waiting()) return tried.refusal;
    }
    // The settings password given opens what it locks, as far as switching it off.
    shared::Openings proven;
    if (settingsPassword) {
        const auto tried = attempts.check(current->settings.password, *settingsPassword);
        if (tried.waiting()) return tried.refusal;
        if (tried.right()) proven = shared::Opening::settingsPassword;
    }
    return proven;
}

void PageRequests::checkSettingsPassword(const std::string& promiseId, const std::optional<std::string>& given) {
    const auto settings = context_.agent.currentSettings.copy();
    const std::string& password = settings ? settings->settings.password : std::string();
    auto attempts = passwordAttempts();
    auto refusal = password.empty() ? std::nullopt : passwordRefusal(attempts, password, given);
    evaluate(resolvePromiseWithJson(
        promiseId, answerJson(refusal ? PageAnswer{PageResult::refused, std::move(*refusal)} : PageAnswer{})));
}

enforcement::PasswordAttempts PageRequests::passwordAttempts() const {
    return enforcement::PasswordAttempts(context_.agent.passwordTries, context_.agent.platform.clock.now());
}

std::optional<std::string> PageRequests::settingsPasswordRefusal(enforcement::PasswordAttempts& attempts,
                                                                 std::string_view area,
                                                                 const std::optional<std::string>& given,
                                                                 std::string_view needed) const {
    const auto settings = context_.agent.currentSettings.copy();
    if (!settings || !isAreaProtected(settings->settings, area)) return std::nullopt;
    return passwordRefusal(attempts, settings->settings.password, given, needed);
}

std::optional<std::string> PageRequests::preferencesPasswordRefusal(enforcement::PasswordAttempts& attempts,
                                                                    const shared::Settings& from,
                                                                    const shared::Settings& to,
                                                                    const engine::NewPasswords& passwords,
                                                                    const std::optional<std::string>& given) const {
    const auto settings = context_.agent.currentSettings.copy();
    if (!settings || settings->settings.password.empty()) return std::nullopt;
    // The password and what it guards are never changed without it, whatever it guards: else it could
    // simply be taken away.
    // Any password set counts, the same one too: else a save would tell whether a guess is the one.
    const bool touchesPassword =
        passwords.settings.has_value() || from.settings.passwordStrict != to.settings.passwordStrict;
    if (!touchesPassword &&
        !(preferencesDiffer(from, to) && isAreaProtected(settings->settings, shared::kPreferencesArea)))
        return std::nullopt;
    return passwordRefusal(attempts, settings->settings.password, given);
}

void PageRequests::startFromPage(const std::string& promiseId, const std::string& name, const std::string& lock,
                                 const std::optional<std::string>& value,
                                 const std::optional<std::string>& settingsPassword) {
    auto refuse = [&](std::string reason) {
        answerOperation(promiseId, engine::OperationOutcome::refused(std::move(reason)));
    };
    auto attempts = passwordAttempts();
    if (auto denied = settingsPasswordRefusal(attempts, shared::kStartingArea, settingsPassword))
        return refuse(std::move(*denied));
    const auto request = startRequestOf(lock, value);
    if (!request) return refuse(std::string(enforcement::kLockParametersInvalid));
    // The settings password typed opens what it locks, as a save's does: the start may change a
    // block's lock of it. One typed wrong is said to be, whether or not the start needed it.
    shared::Openings proven;
    const auto current = context_.agent.currentSettings.copy();
    if (current && settingsPassword && !settingsPassword->empty()) {
        const auto tried = attempts.check(current->settings.password, *settingsPassword);
        if (tried.waiting()) return refuse(tried.refusal);
        if (!tried.right()) return refuse("The settings password is not right.");
        proven = shared::Opening::settingsPassword;
    }
    answerOperation(promiseId,
                    enforcement::requestStart(enforcement::startContext(context_.agent), enforcement::StartSource::page,
                                              name, *request, context_.agent.platform.clock.now(), proven));
}

PageRequests::Proven PageRequests::provenOpenings(enforcement::PasswordAttempts& attempts, const std::string& name,
                                                  const shared::Settings& settings, shared::Openings opens,
                                                  const StopProofs& given) {
    const shared::Block& block = settings.blocks.at(name);
    Proven proven;
    if (given.password && opens.has(shared::Opening::blockPassword)) {
        const auto tried = enforcement::opensBlockPassword(attempts, block, *given.password);
        if (tried.waiting()) return {{}, tried.refusal};
        if (tried.right()) proven.openings = shared::Opening::blockPassword;
    }
    if (given.settingsPassword && opens.has(shared::Opening::settingsPassword)) {
        const auto tried = attempts.check(settings.settings.password, *given.settingsPassword);
        if (tried.waiting()) return {{}, tried.refusal};
        if (tried.right()) proven.openings = proven.openings | shared::Opening::settingsPassword;
    }
    // The text opens once, right or wrong.
    if (given.randomText && stopText_ && stopText_->name == name && *given.randomText == stopText_->text)
        proven.openings = proven.openings | shared::Opening::randomText;
    if (given.randomText) stopText_.reset();
    return proven;
}

void PageRequests::stopFromPage(const std::string& promiseId, const std::string& name, const StopProofs& given) {
    auto refuse = [&](std::string reason) {
        answerOperation(promiseId, engine::OperationOutcome::refused(std::move(reason)));
    };
    auto attempts = passwordAttempts();
    if (auto denied = settingsPasswordRefusal(attempts, shared::kEditingArea, given.settingsPassword))
        return refuse(std::move(*denied));
    // Judged and stopped under one hold, so the block cannot change in between.
    platform::MutexLock lock(context_.agent.blockMutex);
    const auto settings = context_.agent.currentSettings.copy();
    if (!settings || !settings->blocks.contains(name)) return refuse("There is no block by that name.");
    const shared::Block& block = settings->blocks.at(name);
    const std::string shown = shared::quotedBlockName(name);
    if (!shared::isExactlyTrue(block.enabled)) return refuse(shown + " is not running.");
    const Date now = context_.agent.platform.clock.now();
    const shared::LockHold hold = shared::readLock(name, block, now).lock;
    auto proven = provenOpenings(attempts, name, *settings, hold.opens, given);
    if (!proven.wait.empty()) return refuse(std::move(proven.wait));
    if (hold.held && !hold.opens.meets(proven.openings)) {
        using shared::Opening;
        // An empty field is no try: the lock asks for what opens it.
        auto typed = [](const std::optional<std::string>& text) { return text && !text->empty(); };
        if (hold.opens.has(Opening::blockPassword))
            return refuse(typed(given.password) ? "That is not the password of " + shown + "."
                                                : shown + " is locked with a password. Enter it to stop the block.");
        if (hold.opens.has(Opening::settingsPassword))
            return refuse(typed(given.settingsPassword)
                              ? std::string("The settings password is not right.")
                              : shown + " is locked with the settings password. Enter it to stop the block.");
        if (hold.opens.has(Opening::randomText))
            return refuse(given.randomText
                              ? std::string("The text typed is not the one shown. Type the new text.")
                              : shown + " is locked behind random text. Type the text shown to stop the block.");
        return refuse(shown + " is locked, so it can't be stopped until its lock ends.");
    }
    answerOperation(promiseId,
                    enforcement::stopBlock(engine::operationContext(context_.agent), name, now, proven.openings));
}

void PageRequests::randomTextForStop(const std::string& promiseId, const std::string& name) {
    auto refuse = [&](std::string reason) {
        answerOperation(promiseId, engine::OperationOutcome::refused(std::move(reason)));
    };
    stopText_.reset();
    const auto settings = context_.agent.currentSettings.copy();
    if (!settings || !settings->blocks.contains(name)) return refuse("There is no block by that name.");
    const shared::Block& block = settings->blocks.at(name);
    const auto hold = shared::readLock(name, block, context_.agent.platform.clock.now()).lock;
    if (!hold.opens.has(shared::Opening::randomText))
        return refuse(shared::quotedBlockName(name) + " is not locked behind random text.");
    auto text = platform::randomText(static_cast<std::size_t>(shared::readRandomTextLength(block.randomTextLength)),
                                     kRandomTextLetters);
    if (!text) return refuse("No random text could be made. Try again.");
    stopText_ = StopText{name, *text};
    evaluate(resolvePromiseWithJson(
        promiseId,
        PageJson{{"result", pageResultWord(PageResult::done)}, {"reason", ""}, {"text", std::move(*text)}}.dump()));
}

void PageRequests::answerOperation(const std::optional<std::string>& promiseId, const engine::OperationOutcome& outcome,
                                   const shared::Settings* edited) {
    if (outcome.carriedOut()) calculateAllowances();
    if (promiseId) evaluate(resolvePromiseWithJson(*promiseId, changeAnswerNow(pageAnswerOf(outcome), edited)));
}

void PageRequests::startCountdownFromPage(const std::string& promiseId, const std::string& name,
                                          const std::optional<std::string>& settingsPassword) {
    // The countdown ends the lock, and may switch the block off: as much as a stop.
    auto attempts = passwordAttempts();
    if (auto denied = settingsPasswordRefusal(attempts, shared::kEditingArea, settingsPassword))
        return answerOperation(promiseId, engine::OperationOutcome::refused(std::move(*denied)));
    answerOperation(promiseId, engine::startDelayLockCountdown(engine::operationContext(context_.agent), name));
}

void PageRequests::addDeviceBlockFromPage(const std::string& promiseId, const std::string& name,
                                          const std::string& action,
                                          const std::optional<std::string>& settingsPassword) {
    auto refuse = [&](std::string reason) {
        answerOperation(promiseId, engine::OperationOutcome::refused(std::move(reason)));
    };
    auto attempts = passwordAttempts();
    if (auto denied = settingsPasswordRefusal(attempts, shared::kEditingArea, settingsPassword))
        return refuse(std::move(*denied));
    const auto deviceAction = enforcement::deviceActionOfWord(action);
    if (!deviceAction) return refuse("Choose what the device block does: lock the screen, log out or shut down.");
    answerOperation(promiseId, enforcement::addDeviceBlock(engine::operationContext(context_.agent), name,
                                                           *deviceAction, deviceBlockNameRefusals(name)));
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
    auto attempts = passwordAttempts();
    if (auto denied = settingsPasswordRefusal(attempts, shared::kEditingArea, settingsPassword))
        return refuse(std::move(*denied));
    const auto length = pauseMinutes(minutes);
    if (!length) return refuse("A pause lasts a whole number of minutes, from 1 to 10080 (a week).");
    // The option read and the pause made under one hold, so that the option cannot change between.
    platform::MutexLock lock(context_.agent.blockMutex);
    const auto settings = context_.agent.currentSettings.copy();
    const Date now = context_.agent.platform.clock.now();
    const Date end = shared::addingMinutes(now, *length);
    if (settings && shared::isNotFalse(settings->settings.blockCharity)) {
        // A locked block refuses every pause, whatever the option: its reason comes first.
        shared::Settings paused = *settings;
        paused.additional.paused = shared::secondsStampOf(end);
        auto judged = engine::lockGuard(*settings, paused, now, engine::ChangeAuthority::page);
        if (!judged.document) return refuse(std::move(judged.refusal));
        return refuse(
            "Pausing is refused while \u201cRefuse every pause of the blocks\u201d is on, in the Preferences under "
            "Browsers.");
    }
    answerOperation(promiseId, engine::pauseBlocksUntil(engine::operationContext(context_.agent),
                                                        engine::ChangeAuthority::page, end));
}

void PageRequests::resumeFromPage(const std::string& promiseId) {
    answerOperation(promiseId,
                    engine::resumeBlocks(engine::operationContext(context_.agent), engine::ChangeAuthority::page));
}

void PageRequests::deleteStatistics(const std::optional<std::string>& promiseId,
                                    const std::optional<std::string>& settingsPassword) {
    auto answer = [&](PageAnswer answer) {
        if (promiseId) evaluate(resolvePromiseWithJson(*promiseId, answerJson(answer)));
    };
    auto refuse = [&](std::string reason) { answer({PageResult::refused, std::move(reason)}); };
    auto attempts = passwordAttempts();
    if (auto denied = settingsPasswordRefusal(attempts, shared::kStatisticsArea, settingsPassword))
        return refuse(std::move(*denied));
    shared::Status deleted;
    {
        // No block may be locked, with its budget, between the check and the deletion.
        platform::MutexLock lock(context_.agent.blockMutex);
        if (auto refused = stats::statisticsDeletionRefusal(context_.agent.currentSettings.copy(),
                                                            context_.agent.platform.clock.now()))
            return refuse(std::move(*refused));
        deleted = stats::deleteAllStatistics(context_.agent.databases, context_.agent.platform.console);
    }
    // A file that was emptied changes the allowances even when the other one failed.
    calculateAllowances();
    if (!deleted) return answer({PageResult::failed, deleted.reason()});
    answer({});
}

void PageRequests::answerStatistics(const std::string& promiseId, const ChartAsked& asked,
                                    const std::optional<std::string>& settingsPassword) {
    auto attempts = passwordAttempts();
    if (auto denied =
            settingsPasswordRefusal(attempts, shared::kStatisticsArea, settingsPassword, kStatisticsPasswordNeeded)) {
        evaluate(resolvePromiseWithJson(promiseId, answerJson({PageResult::refused, std::move(*denied)})));
        return;
    }
    const auto settings = context_.agent.currentSettings.copy();
    const auto chart = stats::buildStatisticsChart(
        {settings ? &*settings : nullptr, &context_.agent.platform.standardDefaults, &context_.agent.platform.workspace,
         context_.agent.databases.helper.load(), context_.agent.databases.browser.load()},
        asked.chart, asked.chartOptions, asked.users, asked.startDate, asked.endDate);
    evaluate(resolvePromiseWithText(promiseId, chart));
}

}  // namespace stillmoor::ui
