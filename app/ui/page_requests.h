#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/enforcement/password_attempts.h"
#include "app/engine/break_operations.h"
#include "app/engine/guarded_change.h"
#include "app/stats/allowance_calculator.h"
#include "app/storage/storage_context.h"
#include "app/ui/page_document.h"
#include "platform/clock.h"
#include "platform/session.h"
#include "platform/web_view.h"
#include "shared/lock_holds.h"
#include "shared/settings.h"

namespace stillmoor::agent {
class AgentState;
}

namespace stillmoor::ui {

// What the page is told when the settings password guards a request that came without it.
inline constexpr std::string_view kSettingsPasswordNeeded =
    "This is protected by the settings password. Enter it to go on.";

// What the page's requests work with: the agent, whose operations run the engine and so take it
// whole, the page their answers go to, and the documents sent to it. All outlive the requests.
struct PageRequestContext {
    agent::AgentState& agent;
    platform::WebView& web;
    PageVersions& versions;
};

// The remaining allowances as they stand now, by the document `settings` (none when it is null),
// counted from the statistics in `databases` for the account logged in to `session`, or from
// `lastFigures` where a file cannot be read.
stats::Allowances allowancesNow(const platform::Clock& clock, const storage::Databases& databases,
                                const platform::Session& session, const shared::Settings* settings,
                                shared::UsageFigures& lastFigures);

// The page's save: the document and the one its edits started from, either whole (`data`, `base`)
// or as what changed (`change` from the base to the document, `baseChange` from the document sent
// as `version` to the base; page_change.h); the promise to answer, the settings password the user
// gave (which also opens the blocks it locks) and the passwords the save sets (JSON: {"settings":
// the settings password, "blocks": {name: password}, "renamed": {new name: old name}}), since the
// page's documents carry none.
struct PageSaveRequest {
    std::optional<std::string> data;
    std::optional<std::string> base;
    std::optional<std::string> version;
    std::optional<PageJson> baseChange;
    std::optional<PageJson> change;
    std::optional<std::string> promiseId;
    std::optional<std::string> settingsPassword;
    std::optional<std::string> passwords;
};

// What the user gave to stop a block: its password, the settings password, or the random text last
// made for it, typed.
struct StopProofs {
    std::optional<std::string> password;
    std::optional<std::string> settingsPassword;
    std::optional<std::string> randomText;
};

// The chart the page asks for, its texts as the page sends them.
struct ChartAsked {
    std::string chart;
    std::string chartOptions;
    std::string users;
    std::string startDate;
    std::string endDate;
};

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

    // The values the page reads: the document in force as the page gets it (nothing while none is
    // loaded), the same numbered with what holds each block ({"version", "settings", "locks"}), what
    // holds each block, the allowances recomputed, the strictness rules of the lock guard, the
    // interface theme.
    void answerSettings(const std::string& promiseId);
    void answerDocument(const std::string& promiseId);
    void answerLocks(const std::string& promiseId);
    void answerAllowances(const std::string& promiseId);
    void answerRules(const std::string& promiseId);
    void answerTheme(const std::string& promiseId);

    // The page's save, answered as an operation when it comes with a promise; a save in neither
    // form is ignored. One in changes is answered with what changed from its edited document, and
    // one from a document no longer kept as outdated.
    void storeSettings(const PageSaveRequest& save);
    // Every answer below is {result, reason} (page_document.h), those of operations with the
    // document in force afterwards (settings, locks).
    // Whether `given` is the settings password.
    void checkSettingsPassword(const std::string& promiseId, const std::optional<std::string>& given);
    // The page's start and stop of a block: the start by the command line's rules and operation;
    // the stop of a running block that nothing holds, or whose lock is opened by what the user gave.
    void startFromPage(const std::string& promiseId, const std::string& name, const std::string& lock,
                       const std::optional<std::string>& value, const std::optional<std::string>& settingsPassword);
    void stopFromPage(const std::string& promiseId, const std::string& name, const StopProofs& given);
    // A new random text to type to stop `name`, a block locked behind one, given as the answer's
    // `text` when done. It opens the lock once: the next try gets a new one, whatever became of
    // this one.
    void randomTextForStop(const std::string& promiseId, const std::string& name);
    // The page's other block operations, each the command line's own: the countdown of a delay
    // lock, a new device block ("lock", "logoff" or "shutdown"), the start or end of a break, a
    // pause of every block for a number of minutes and its end.
    void startCountdownFromPage(const std::string& promiseId, const std::string& name,
                                const std::optional<std::string>& settingsPassword);
    void addDeviceBlockFromPage(const std::string& promiseId, const std::string& name, const std::string& action,
                                const std::optional<std::string>& settingsPassword);
    void breakFromPage(const std::string& promiseId, const std::string& name, engine::BreakRequest request);
    void pauseFromPage(const std::string& promiseId, const std::string& minutes,
                       const std::optional<std::string>& settingsPassword);
    void resumeFromPage(const std::string& promiseId);
    // Deletes every statistic unless the settings password or a locked budget forbids it; answers
    // when asked with a promise.
    void deleteStatistics(const std::optional<std::string>& promiseId,
                          const std::optional<std::string>& settingsPassword);
    // The chart the page asks for, as the text of its series; refused while the statistics are
    // protected and the password is missing or wrong.
    void answerStatistics(const std::string& promiseId, const ChartAsked& asked,
                          const std::optional<std::string>& settingsPassword);

private:
    // Answers an operation of the page, when it asks with a promise, with what became of it and the
    // document in force (as what changed from `edited`, where given); the allowances are recomputed
    // first when it was carried out.
    void answerOperation(const std::optional<std::string>& promiseId, const engine::OperationOutcome& outcome,
                         const shared::Settings* edited = nullptr);
    // storeSettings but for what it leaves to the allocator.
    void saveAndAnswer(const PageSaveRequest& save);
    // The page's base and edited documents of `save`, or the answer that refuses it.
    struct SaveDocuments {
        std::optional<shared::Settings> base;
        shared::Settings edited;
        bool fromChanges = false;  // made from a document sent to the page, rather than sent whole
    };
    std::variant<SaveDocuments, PageAnswer> saveDocuments(const PageSaveRequest& save) const;
    // What the passwords a save gives open (the settings password's lock, where it is right), or why
    // the save is refused: the preferences' password missing, or a password given that waits after
    // wrong tries. Each password given is one of the request's `attempts`.
    std::variant<shared::Openings, std::string> savePasswordsProven(
        enforcement::PasswordAttempts& attempts, const SaveDocuments& documents, const engine::NewPasswords& passwords,
        const std::optional<std::string>& settingsPassword) const;
    // The passwords one request checks, each as one try however often it is compared.
    enforcement::PasswordAttempts passwordAttempts() const;
    // Why the page may not act in the password's `area`, asking for it with `needed`; absent when it
    // may. The password given is one of the request's `attempts`.
    std::optional<std::string> settingsPasswordRefusal(enforcement::PasswordAttempts& attempts, std::string_view area,
                                                       const std::optional<std::string>& given,
                                                       std::string_view needed = kSettingsPasswordNeeded) const;
    // Why a save that makes `to` of `from` may not change the options; absent when it may.
    std::optional<std::string> preferencesPasswordRefusal(enforcement::PasswordAttempts& attempts,
                                                          const shared::Settings& from, const shared::Settings& to,
                                                          const engine::NewPasswords& passwords,
                                                          const std::optional<std::string>& given) const;
    void evaluate(std::string script) { context_.web.evaluate(std::move(script)); }

    // What the page's stop checks: the proofs it was given that open the block's lock, which `opens`
    // that way, the passwords as `attempts` of the request; or the wait of a password given that
    // waits after wrong tries.
    struct Proven {
        shared::Openings openings;
        std::string wait;  // empty unless waiting
    };
    Proven provenOpenings(enforcement::PasswordAttempts& attempts, const std::string& name,
                          const shared::Settings& settings, shared::Openings opens, const StopProofs& given);
    std::string changeAnswerNow(const PageAnswer& answer, const shared::Settings* edited = nullptr) const;

    PageRequestContext context_;
    stats::Allowances allowances_;
    // The random text last made to stop a block: the block's name and the text.
    struct StopText {
        std::string name;
        std::string text;
    };
    std::optional<StopText> stopText_;
};

}  // namespace stillmoor::ui
