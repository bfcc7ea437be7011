#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/enforcement/start_request.h"
#include "app/engine/operation_outcome.h"
#include "app/ui/page_change.h"
#include "app/ui/page_versions.h"
#include "platform/date.h"
#include "shared/settings.h"

// What the settings page is given of the document. Passwords stay in the agent: in every document
// the page receives, each block's password and the settings password are empty texts (the page
// sends what the user types, and the agent checks it). Beside the document the page gets the
// agent's reading of what holds each block, so that it keeps no copy of the lock rules.
namespace stillmoor::ui {

// The document's JSON with every password empty; absent when it does not encode.
std::optional<std::string> pageSettingsJson(const shared::Settings& settings);

// The document in force as the page is sent it, numbered in `versions` (page_versions.h) once a
// page has asked for a numbered document: what changed since the page's edited copy of a save
// (`edited`) where given, else since the document last sent; whole before any was sent, and to a
// page that never asked for a numbered one (which gets no number either).
struct SentDocument {
    std::optional<std::uint64_t> version;  // absent for a page that takes no numbers
    // What the change is from, as JSON: the number of the document it changes, or "edited";
    // empty for a whole document.
    std::string from;
    std::string json;  // the change, or the whole document
};
// Absent when the document does not write as JSON.
std::optional<SentDocument> sentDocument(const shared::Settings& settings, PageVersions& versions,
                                         const shared::Settings* edited = nullptr);
// Numbered as the first document a page takes; absent when it does not write as JSON.
std::optional<SentDocument> firstNumberedDocument(const shared::Settings& settings, PageVersions& versions);

// The page's word for each kind of start, as its Start dialog asks for one ("StartBlock" "lock").
inline constexpr std::pair<enforcement::StartRequest::Lock, std::string_view> kPageStartWords[] = {
    {enforcement::StartRequest::Lock::none, "none"},
    {enforcement::StartRequest::Lock::asIs, "as-is"},
    {enforcement::StartRequest::Lock::timed, "timed"},
    {enforcement::StartRequest::Lock::password, "password"},
    {enforcement::StartRequest::Lock::randomText, "randomText"},
};

// "GetValue" "locks" as JSON: {"settingsPassword": whether one is set, "blocks": {name: {"held",
// "lockHeld" (whether its own lock holds it, beside its autostart), "until" (when its lock ends by
// itself, in milliseconds since 1970, or null), "opens" (the words of what opens its lock),
// "autostart" (the date a locking dated autostart holds it until, or null), "lockedUntil" (when
// nothing holds it any more by itself, or null), "hasPassword", "lockKinds", "shortestRandomText"
// (the length as the stop reads it, where the guard keeps its random text from getting shorter, or
// null), "holds" (what of its lock the guard lets change, and why the rest stays), "starts"
// ({word of each kind of start: "" where the start takes it, else the reason it does not}) and
// "startsWithSettingsPassword" (the words of those it does not take that it takes with the settings
// password)}}}, read at `now`.
std::string locksValue(const shared::Settings& settings, Date now);

// "GetValue" "rules" as JSON, read from the codec's tables so that the page keeps no copy of them:
// {"options": {key: the rule the lock guard judges the option by}, "blockFields": {key: the rule
// for the block field}, "blockFieldMerges": {key: how a save merges the field with changes made
// meanwhile: "engineKept", "value", "setting", "entrySet" or "schedulePeriods"}, "defaults":
// {"settings": every option's value when the document lacks it, "additional": the same for the
// application state}, "newBlock": the block the page adds, "largestDocument": the most bytes the
// document may take, encoded, which the agent refuses to grow past}.
std::string rulesValue();

// What became of a request of the page, in the one set of words every answer to an operation, a
// save or an export says it with.
enum class PageResult {
    done,       // made, and stored where it stores anything
    refused,    // nothing changed: the reason says why
    failed,     // an error: the reason says what, and whether the change is in force all the same
    cancelled,  // the user cancelled the panel it opened
    outdated,   // nothing changed: the save named a document no longer kept, so the page sends it again
};

// The word the page reads for `result`.
std::string_view pageResultWord(PageResult result);

// The page's answer to a request: {"result": the word of what became of it, "reason": the sentence
// to show, "" when done}.
struct PageAnswer {
    PageResult result = PageResult::done;
    std::string reason;
};

// What the page is told of an operation's outcome.
PageAnswer pageAnswerOf(const engine::OperationOutcome& outcome);

// `answer` as JSON: {"result", "reason"}.
std::string answerJson(const PageAnswer& answer);

// The same for a request that changes the document, with "locks": the reading of the document in
// force afterwards at `now`, and that document as `sentDocument` sends it: "settings" whole, or
// "from" and "change", with its "version" where it has one; these left out while no document is
// loaded.
std::string changeAnswer(const PageAnswer& answer, const std::optional<shared::Settings>& settings, Date now,
                         PageVersions& versions, const shared::Settings* edited = nullptr);

}  // namespace stillmoor::ui
