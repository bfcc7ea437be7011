#pragma once

#include <string_view>

// What the page host adds to every page it serves: the script that carries messages, script
// evaluations, the file chooser and the find bar between the page and the host, and its style.
namespace stillmoor::platform::page_shim {

std::string_view script();
std::string_view style();

}  // namespace stillmoor::platform::page_shim
