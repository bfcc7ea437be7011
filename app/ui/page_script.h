#pragma once

#include <string>
#include <string_view>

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

}  // namespace stillmoor::ui
