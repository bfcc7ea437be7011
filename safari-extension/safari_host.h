#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

// What Safari offers the extension and what it calls on it. The host owns pages, tabs and windows;
// each query answers once, later, on a thread of the host's choosing.
namespace stillmoor::appex {

class SafariWindow {
public:
    virtual ~SafariWindow() = default;
};

class SafariTab {
public:
    virtual ~SafariTab() = default;
    // The window is absent for a tab that has none (a page loading in the background).
    virtual void getContainingWindow(std::function<void(std::shared_ptr<SafariWindow>)> completion) = 0;
    virtual void close() = 0;
};

struct SafariPageProperties {
    bool isActive = false;
    bool usesPrivateBrowsing = false;
};

class SafariPage {
public:
    virtual ~SafariPage() = default;
    virtual void getContainingTab(std::function<void(std::shared_ptr<SafariTab>)> completion) = 0;
    virtual void getPageProperties(std::function<void(std::optional<SafariPageProperties>)> completion) = 0;
    // A message to the page's script, with a dictionary of texts.
    virtual void dispatchMessageToScript(std::string_view name, const nlohmann::json& userInfo) = 0;
};

// The extension's handler as the host sees it. The host may make any number of them and call them
// from any thread.
class SafariExtensionHandlerBase {
public:
    virtual ~SafariExtensionHandlerBase() = default;
    // The page script's message; its user-info dictionary carries nothing the extension reads.
    virtual void messageReceived(std::string_view name, std::shared_ptr<SafariPage> page) = 0;
    virtual void toolbarItemClicked(std::shared_ptr<SafariWindow> window) = 0;
};

// The plug-in's one export: a new handler, or null when the host was built against another version
// of this interface.
inline constexpr int kHostInterfaceVersion = 1;
inline constexpr const char* kMakeHandlerSymbol = "stillmoor_appex_make_handler";
using MakeHandlerFunction = SafariExtensionHandlerBase* (*)(int hostInterfaceVersion);

}  // namespace stillmoor::appex
