#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace stillmoor::platform {

// What the page posted: the name it used and the posted value as JSON text.
struct ScriptMessage {
    std::string name;
    std::string body;
    bool operator==(const ScriptMessage&) const = default;
};

// The settings window: one web view that shows a local page, and the window around it. The
// application talks to the page by evaluating scripts in it; the page talks back by posting named
// script messages. Every call is made on the main queue, and every handler and completion runs there.
class WebView {
public:
    // The result of an evaluated script as text (a string result as it is, any other value as its
    // JSON text); nothing when the script failed or no page was there to run it.
    using Completion = std::function<void(const std::optional<std::string>& result)>;

    struct Handlers {
        std::function<void()> didFinishLoad;                      // every completed load and reload
        std::function<void(const ScriptMessage&)> scriptMessage;  // registered names only
        std::function<void()> didResignMain;                      // the window lost the focus
        std::function<void()> windowWillClose;                    // closed by the user or by closeWindow
    };

    virtual ~WebView() = default;

    // The page may post only under `messageNames`; other messages are dropped unseen.
    virtual void setHandlers(std::vector<std::string> messageNames, Handlers handlers) = 0;

    // Loads the page file, which may read the other files of its folder.
    virtual void loadPage(const std::filesystem::path& pageFile) = 0;
    virtual void reload() = 0;
    // Runs `script` in the page, after the scripts evaluated before it. A script evaluated while no
    // page is loaded is lost; its completion receives nothing.
    virtual void evaluate(std::string script, Completion completion = {}) = 0;
    virtual void setPageZoom(double zoom) = 0;

    virtual bool isWindowVisible() const = 0;
    // Whether a page is there to run a script evaluated now: without one it is lost, so one costly
    // to make need not be made.
    virtual bool hasPage() const = 0;
    // Whether the window is the application's main window (visible and the one the user works in).
    virtual bool isMainWindow() const = 0;
    // Makes the window the key window and orders it in front of the others.
    virtual void showWindow() = 0;
    virtual void closeWindow() = 0;
    // Where the user can open the window by hand, when the last showing or reloading could not
    // bring it up (nothing here can show it); empty when it could.
    virtual std::string manualAddress() const = 0;
};

}  // namespace stillmoor::platform
