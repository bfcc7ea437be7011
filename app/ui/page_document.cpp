#include "app/ui/page_document.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "app/engine/lock_leeway.h"
#include "shared/lock_holds.h"

namespace stillmoor::ui {
namespace {

nlohmann::json milliseconds(std::optional<Date> date) {
    if (!date) return nullptr;
    return static_cast<std::int64_t>(std::llround(date->secondsSince1970() * 1000.0));
}

nlohmann::json blockLocks(const shared::Settings& settings, const std::string& name, const shared::Block& block,
                          Date now) {
    const auto reading = shared::readLock(block, now);
    nlohmann::json opens = nlohmann::json::array();
    for (auto opening : shared::kEveryOpening) {
        if (reading.lock.opens.has(opening)) opens.push_back(shared::openingWord(opening));
    }
    const auto leeway = engine::lockLeeway(settings, name, now);
    return {{"held", reading.held()},
            {"until", milliseconds(reading.lock.until)},
            {"opens", std::move(opens)},
            {"autostart", milliseconds(reading.autostart)},
            {"hasPassword", !block.password.empty()},
            {"lockKinds", leeway.kinds},
            {"holds",
             {{"lock", leeway.lock},
              {"window", leeway.window},
              {"password", leeway.password},
              {"randomTextLength", leeway.randomTextLength},
              {"ends", leeway.ends}}}};
}

// What the page is told when a change is in force but its save failed.
constexpr std::string_view kInForceNotSaved =
    "The changes are in force but could not be saved, so they will be lost when Stillmoor Blocker restarts.";

std::string dumped(const nlohmann::json& json) {
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The opening brace and the members every answer has.
std::string answerMembers(const PageAnswer& answer) {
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
    }
    return "failed";
}

std::optional<std::string> pageSettingsJson(const shared::Settings& settings) {
    shared::Settings shown = settings;
    shown.settings.password.clear();
    for (auto& [name, block] : shown.blocks) block.password.clear();
    return shared::encodeSettings(shown);
}

std::string locksValue(const shared::Settings& settings, Date now) {
    nlohmann::json blocks = nlohmann::json::object();
    for (const auto& [name, block] : settings.blocks) blocks[name] = blockLocks(settings, name, block, now);
    return dumped({{"settingsPassword", !settings.settings.password.empty()}, {"blocks", std::move(blocks)}});
}

PageAnswer pageAnswerOf(const engine::OperationOutcome& outcome) {
    if (outcome.isRefused()) return {PageResult::refused, outcome.refusal()};
    if (outcome.isSaveFailed()) return {PageResult::failed, std::string(kInForceNotSaved)};
    return {};
}

std::string answerJson(const PageAnswer& answer) { return answerMembers(answer) + "}"; }

std::string changeAnswer(const PageAnswer& answer, const std::optional<shared::Settings>& settings, Date now) {
    std::string json = answerMembers(answer);
    if (settings) {
        if (auto document = pageSettingsJson(*settings)) {
            json += R"(,"settings":)" + *document;
            json += R"(,"locks":)" + locksValue(*settings, now);
        }
    }
    return json + "}";
}

}  // namespace stillmoor::ui
