#pragma once

#include <memory>
#include <string_view>

#include "safari-extension/extension_state.h"
#include "safari-extension/safari_host.h"

namespace stillmoor::appex {

// The handler the host makes, any number of times: every instance works on the one process-wide
// state. The first one also starts the refresh timer, which keeps its record alive.
class SafariExtensionHandler final : public SafariExtensionHandlerBase {
public:
    // Refreshes from the shared defaults at once (and so hands the counts over).
    explicit SafariExtensionHandler(ExtensionState& state);

    // Returns at once; the work happens in the completions of the page's queries.
    void messageReceived(std::string_view name, std::shared_ptr<SafariPage> page) override;
    // The toolbar item has no action.
    void toolbarItemClicked(std::shared_ptr<SafariWindow> window) override;

private:
    ExtensionState& state_;
    std::shared_ptr<HandlerRecord> record_;
};

}  // namespace stillmoor::appex
