#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace stillmoor::platform {

// The address of an exported symbol of a plug-in, or the loader's reason why there is none.
struct PluginSymbol {
    void* address = nullptr;
    std::string error;
};

// Loads the plug-in at `library` into this process for the rest of its life (a plug-in may leave
// threads of its own running, so it is never unloaded) and looks up `symbol` in it.
PluginSymbol loadPluginSymbol(const std::filesystem::path& library, std::string_view symbol);

}  // namespace stillmoor::platform
