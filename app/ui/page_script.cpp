#include "app/ui/page_script.h"

#include <nlohmann/json.hpp>

namespace stillmoor::ui {
namespace {

// JSON writes these two characters as they are; a JavaScript literal must not.
std::string withEscapedLineSeparators(std::string text) {
    static constexpr std::string_view kLineSeparator = "\u2028";
    static constexpr std::string_view kParagraphSeparator = "\u2029";
    std::string result;
    result.reserve(text.size());
    std::string_view rest = text;
    while (!rest.empty()) {
        if (rest.starts_with(kLineSeparator)) {
            result += "\\u2028";
            rest.remove_prefix(kLineSeparator.size());
        } else if (rest.starts_with(kParagraphSeparator)) {
            result += "\\u2029";
            rest.remove_prefix(kParagraphSeparator.size());
        } else {
            result += rest.front();
            rest.remove_prefix(1);
        }
    }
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
