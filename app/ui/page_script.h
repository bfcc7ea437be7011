#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shared/settings.h"

// Building the scripts the settings window evaluates in its page. Every text the application
// splices into a script passes through one of these two encoders, so the page receives exactly
// that text and nothing in it (a block name, a domain, a file name) can run as script.
namespace stillmoor::ui {

// `text` as a JavaScript string literal in double quotes: JSON's escaping, with U+2028 and U+2029
// escaped as well (older script engines end a line at them). Bytes that are not UTF-8 become U+FFFD.
std::string javaScriptString(std::string_view text);

// `jsonText`, which the JSON library wrote, as the JavaScript value it denotes.
std::string javaScriptValue(std::string_view jsonText);

// Clears every highlight of the page's search.
inline constexpr std::string_view kRemoveAllHighlights = "customSearch_RemoveAllHighlights()";

// The page's answer to a request: "resolvePromise(<id>, <payload>, null);".
// With a payload the page parses itself, handed over as a string.
std::string resolvePromiseWithText(std::string_view promiseId, std::string_view payload);
// With a JSON text handed over as the value it denotes.
std::string resolvePromiseWithJson(std::string_view promiseId, std::string_view jsonText);

// The answer to a request of the page that changes something, as JSON: {"result": what became of
// it, "reason": the sentence to show, "settings": the document in force afterwards}, the document
// left out while none is loaded.
std::string changeAnswer(std::string_view result, std::string_view reason,
                         const std::optional<shared::Settings>& settings);

}  // namespace stillmoor::ui
