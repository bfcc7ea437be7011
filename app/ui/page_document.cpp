/*
 * Builds the JSON texts the settings page receives from the agent: the document with every
 * password cleared, sent whole or as a change, the per-block lock reading, the codec's rules, and
 * the answer to each request. sentDocument and firstNumberedDocument record each numbered document
 * in PageVersions, so a later document can be sent as a change from it. changeAnswer builds its
 * reply by joining texts that are already dumped JSON, so each piece must be valid JSON by itself.
 * Dates go to the page as whole milliseconds since 1970, or as null.
 */
#include "app/ui/page_document.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "app/engine/lock_guard.h"
#include "app/engine/lock_leeway.h"
#include "shared/lock_holds.h"
#include "shared/stored_settings_value.h"
#include "shared/strictness_names.h"

namespace stillmoor::ui {
namespace {

PageJson milliseconds(std::optional<Date> date) {
    if (!date) return nullptr;
    // Rounds to the nearest millisecond, with halves rounded away from zero: 1.0005 seconds
    // becomes 1000.5, which rounds to 1001.
    return static_cast<std::int64_t>(std::llround(date->secondsSince1970() * 1000.0));
}

// Opening words follow the order of kEveryOpening. For each kind of start in kPageStartWords,
// startRefusal is asked once, and then again with the settings password as the opening.
PageJson blockLocks(const shared::Settings& settings, const std::string& name, const shared::Block& block, Date now) {
    const auto reading = shared::readLock(name, block, now);
    PageJson opens = PageJson::array();
    for (auto opening : shared::kEveryOpening) {
        if (reading.lock.opens.has(opening)) opens.push_back(shared::openingWord(opening));
    }
    // Each question below is of this block alone: its lists are copied once, not for each.
    const auto alone = engine::blockAlone(settings, name);
    const auto leeway = engine::lockLeeway(alone, name, now);
    PageJson starts = PageJson::object();
    PageJson startsWithSettingsPassword = PageJson::array();
    for (const auto& [lock, word] : kPageStartWords) {
        auto refusal = enforcement::startRefusal(alone, name, lock, now);
        // The second question is asked only when a settings password is set and the plain start is
        // refused. A start is listed in startsWithSettingsPassword only when the password clears
        // that refusal.
        if (refusal && !settings.settings.password.empty() &&
            !enforcement::startRefusal(alone, name, lock, now, shared::Opening::settingsPassword))
            startsWithSettingsPassword.push_back(word);
        // An empty text tells the page that the start is taken; otherwise the refusal's reason is
        // moved in.
        starts[std::string(word)] = refusal ? std::move(refusal->reason) : std::string();
    }
    return {
        {"held", reading.held()},
        {"lockHeld", reading.lock.held},
        {"until", milliseconds(reading.lock.until)},
        {"opens", std::move(opens)},
        {"autostart", milliseconds(reading.autostart)},
        {"lockedUntil", milliseconds(reading.lockedUntil())},
        {"hasPassword", !block.password.empty()},
        {"lockKinds", leeway.kinds},
        {"shortestRandomText", leeway.shortestRandomText ? PageJson(*leeway.shortestRandomText) : PageJson(nullptr)},
        {"holds",
         {{"lock", leeway.lock},
          {"window", leeway.window},
          {"password", leeway.password},
          {"randomTextLength", leeway.randomTextLength},
          {"ends", leeway.ends}}},
        {"starts", std::move(starts)},
        {"startsWithSettingsPassword", std::move(startsWithSettingsPassword)}};
}

// What the page is told when a change is in force but its save failed: the agent keeps it and
// saves it again every second.
constexpr std::string_view kInForceNotSaved =
    "The changes are in force but not saved yet. They are kept and saved as soon as the settings file takes them, "
    "and lost if Stillmoor Blocker ends first; browsers may not see them until then.";

// Dumps compactly without escaping non-ASCII, and replaces invalid UTF-8 with U+FFFD instead of
// throwing.
std::string dumped(const PageJson& json) { return json.dump(-1, ' ', false, PageJson::error_handler_t::replace); }

// The block the page adds: the codec's new block, with local files let through as in the blocks
// the command line adds.
shared::Block pageNewBlock() {
    shared::Block block = shared::makeDefaultBlock();
    // Replaces whatever exceptions the default block had with this single entry.
    block.exceptions = {std::string(shared::kLocalFilesException)};
    return block;
}

// Takes its argument by value, so the caller's settings keep their passwords.
shared::Settings withoutPasswords(shared::Settings settings) {
    settings.settings.password.clear();
    for (auto& [name, block] : settings.blocks) block.password.clear();
    return settings;
}

// The opening brace and the members every answer has.
std::string answerMembers(const PageAnswer& answer) {
    // Leaves the object open: callers append further members, then the closing brace. A done
    // answer gives {"result":"done","reason":"" before that brace.
    return R"({"result":)" + dumped(pageResultWord(answer.result)) + R"(,"reason":)" + dumped(answer.reason);
}

}  // namespace

std::string_view pageResultWord(PageResult result) {
    switch (result) {
        case PageResult::done:
            return "done";
        case PageResult::refused:
            return "refused";
        case PageResult::failed:
            return "failed";
        case PageResult::cancelled:
            return "cancelled";
        case PageResult::outdated:
            return "outdated";
    }
    // Reached only for a value outside the listed enumerators.
    return "failed";
}

std::optional<std::string> pageSettingsJson(const shared::Settings& settings) {
    return shared::encodeSettings(withoutPasswords(settings));
}

std::optional<SentDocument> sentDocument(const shared::Settings& settings, PageVersions& versions,
                                         const shared::Settings* edited) {
    const auto* last = versions.lastSent();
    // Before anything was sent, the document goes whole and without a number. An empty `from` is
    // what tells changeAnswer to send it whole.
    if (!last) {
        auto json = pageSettingsJson(settings);
        if (!json) return std::nullopt;
        return SentDocument{std::nullopt, {}, std::move(*json)};
    }
    auto shown = withoutPasswords(settings);
    SentDocument sent;
    // `from` is raw JSON text, either the quoted word or a bare number, so changeAnswer inserts it
    // unquoted.
    sent.from = edited ? R"("edited")" : std::to_string(versions.lastSentVersion());
    // The change is computed before `shown` is moved into `versions` on the next line.
    sent.json = dumped(pageChange(edited ? *edited : *last, shown));
    sent.version = versions.send(std::move(shown));
    return sent;
}

// Always whole and always numbered, whatever was sent before.
std::optional<SentDocument> firstNumberedDocument(const shared::Settings& settings, PageVersions& versions) {
    auto shown = withoutPasswords(settings);
    auto json = shared::encodeSettings(shown);
    if (!json) return std::nullopt;
    return SentDocument{versions.send(std::move(shown)), {}, std::move(*json)};
}

std::string locksValue(const shared::Settings& settings, Date now) {
    PageJson blocks = PageJson::object();
    for (const auto& [name, block] : settings.blocks) blocks[name] = blockLocks(settings, name, block, now);
    return dumped({{"settingsPassword", !settings.settings.password.empty()}, {"blocks", std::move(blocks)}});
}

std::string rulesValue() {
    using Json = PageJson;
    Json options = Json::object();
    for (const auto& option : shared::subSettingsOptions())
        options[std::string(option.key)] = shared::optionStrictnessName(option.strictness);
    Json fields = Json::object();
    Json merges = Json::object();
    for (const auto& field : shared::blockFields()) {
        fields[std::string(field.key)] = shared::blockFieldStrictnessName(field.strictness);
        merges[std::string(field.key)] = shared::blockFieldMergeName(field.merge);
    }
    // Default-constructed settings with one block named "new". .value() throws when this does not
    // encode.
    shared::Settings defaults;
    defaults.blocks["new"] = pageNewBlock();
    auto document = Json::parse(pageSettingsJson(defaults).value());
    return Json{{"options", std::move(options)},
                {"blockFields", std::move(fields)},
                {"blockFieldMerges", std::move(merges)},
                {"defaults", {{"settings", document["settings"]}, {"additional", document["additional"]}}},
                {"newBlock", document["blocks"]["new"]},
                {"largestDocument", shared::kLargestSettingsDocument}}
        .dump();
}

// A refusal is checked before a failed save. Any other outcome gives the default answer: done,
// with an empty reason.
PageAnswer pageAnswerOf(const engine::OperationOutcome& outcome) {
    if (outcome.isRefused()) return {PageResult::refused, outcome.refusal()};
    if (outcome.isSaveFailed()) return {PageResult::failed, std::string(kInForceNotSaved)};
    return {};
}

std::string answerJson(const PageAnswer& answer) { return answerMembers(answer) + "}"; }

std::string changeAnswer(const PageAnswer& answer, const std::optional<shared::Settings>& settings, Date now,
                         PageVersions& versions, const shared::Settings* edited) {
    std::string json = answerMembers(answer);
    // Without a loaded document, only result and reason are sent.
    if (settings) {
        if (auto document = sentDocument(*settings, versions, edited)) {
            // A whole document goes under "settings"; a change goes under "from" and "change".
            if (document->from.empty()) {
                json += R"(,"settings":)" + document->json;
            } else {
                json += R"(,"from":)" + document->from + R"(,"change":)" + document->json;
            }
            if (document->version) json += R"(,"version":)" + std::to_string(*document->version);
            // Locks are added only when the document encoded, so a document that fails to encode
            // leaves out both itself and its locks.
            json += R"(,"locks":)" + locksValue(*settings, now);
        }
    }
    return json + "}";
}

}  // namespace stillmoor::ui
