#pragma once

#include <string>

#include "tests/support/headless_browser.h"

// Scripts that play the user on the settings page, for the tests that drive it in a browser.
namespace stillmoor::testing {

// Clicks the start or stop button in the row of the block shown as `name`; true when there was one.
inline std::string clickRowActionScript(const std::string& name) {
    return "(() => { const row = Array.from(document.querySelectorAll('#blocks-list tr')).find((r) => "
           "r.querySelector('th').textContent === " +
           javaScriptLiteral(name) +
           "); if (!row) return false; row.querySelector('.row-actions button').click(); return true; })()";
}

// Opens the editor of the block shown as `name`.
inline std::string openBlockScript(const std::string& name) {
    return "Array.from(document.querySelectorAll('#blocks-list th button')).find((b) => b.textContent === " +
           javaScriptLiteral(name) + ").click(), true";
}

}  // namespace stillmoor::testing
