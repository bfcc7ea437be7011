// The plug-in's entry: the host asks it for handler instances.
#include <iostream>
#include <memory>

#include "platform/clock.h"
#include "platform/dispatch.h"
#include "platform/paths.h"
#include "platform/user_defaults.h"
#include "safari-extension/safari_extension_handler.h"

namespace stillmoor::appex {
namespace {

struct ExtensionProcess {
    std::unique_ptr<platform::Dispatch> dispatch = platform::makeRealDispatch();
    std::unique_ptr<platform::UserDefaults> sharedDefaults =
        platform::openUserDefaults(platform::Paths::fromEnvironment(), platform::kAppGroupSuite);
    ExtensionState state{{platform::systemClock(), sharedDefaults.get(), *dispatch, std::cerr}};
};

// Made with the first handler and never destroyed: the refresh timer and the host's completions
// may use it until the very end of the process.
ExtensionState& processState() {
    static ExtensionProcess* process = new ExtensionProcess;
    return process->state;
}

}  // namespace
}  // namespace stillmoor::appex

extern "C" [[gnu::visibility("default")]] stillmoor::appex::SafariExtensionHandlerBase* stillmoor_appex_make_handler(
    int hostInterfaceVersion) {
    using namespace stillmoor::appex;
    if (hostInterfaceVersion != kHostInterfaceVersion) return nullptr;
    // Nothing may unwind into the host.
    try {
        return new SafariExtensionHandler(processState());
    } catch (...) {
        return nullptr;
    }
}
