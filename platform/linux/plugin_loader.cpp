#include "platform/plugin_loader.h"

#include <dlfcn.h>

namespace stillmoor::platform {

PluginSymbol loadPluginSymbol(const std::filesystem::path& library, std::string_view symbol) {
    // The handle is dropped on purpose: with RTLD_NODELETE nothing could unload the library anyway.
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        const char* error = ::dlerror();
        return {nullptr, error ? error : "the plug-in could not be loaded"};
    }
    ::dlerror();
    void* address = ::dlsym(handle, std::string(symbol).c_str());
    if (!address) {
        const char* error = ::dlerror();
        return {nullptr, error ? error : "the plug-in has no " + std::string(symbol)};
    }
    return {address, {}};
}

}  // namespace stillmoor::platform
