#include "app/ui/page_script.h"

#include <nlohmann/json.hpp>

namespace stillmoor::ui {
namespace {

// JSON writes these two characters as they are; a JavaScript literal must not. Both begin with
// the same two bytes, so the text is copied in runs between those.
std::string withEscapedLineSeparators(std::string text) {
    static constexpr std::string_view kLead = "\xE2\x80";
    std::size_t found = text.find(kLead);
    if (found == std::string::npos) return text;
    std::string result;
    result.reserve(text.size());
    std::size_t copied = 0;
    for (; found != std::string::npos; found = text.find(kLead, found + 1)) {
        if (found + 2 >= text.size()) break;
        const char last = text[found + 2];
        if (last != '\xA8' && last != '\xA9') continue;
        result.append(text, copied, found - copied);
        result += last == '\xA8' ? "\\u2028" : "\\u2029";
        copied = found + 3;
        found += 2;
    }
    result.append(text, copied);
    return result;
}

}  // namespace

std::string javaScriptString(std::string_view text) {
    return withEscapedLineSeparators(
        nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string javaScriptValue(std::string_view jsonText) { return withEscapedLineSeparators(std::string(jsonText)); }

std::string resolvePromiseWithText(std::string_view promiseId, std::string_view payload) {
    return "resolvePromise(" + javaScriptString(promiseId) + ", " + javaScriptString(payload) + ", null);";
}

std::string resolvePromiseWithJson(std::string_view promiseId, std::string_view jsonText) {
    return "resolvePromise(" + javaScriptString(promiseId) + ", " + javaScriptValue(jsonText) + ", null);";
}

}  // namespace stillmoor::ui
