#pragma once

#include <optional>
#include <string>
#include <vector>

namespace stillmoor::platform {

// A window on screen as the window server describes it. A detail the server leaves out, or gives
// as a value of another kind, is absent.
struct OnScreenWindow {
    std::optional<std::string> ownerName;  // the name of the application that owns it
    std::optional<double> top;             // the vertical position of its bounds

    bool operator==(const OnScreenWindow&) const = default;
};

// The window server's list of windows on screen.
class WindowList {
public:
    virtual ~WindowList() = default;
    // Front to back; absent when the server gives no list.
    virtual std::optional<std::vector<OnScreenWindow>> onScreenWindows() const = 0;
};

// The Linux stand-in: no window server describes its windows this way, so the list is empty.
WindowList& standInWindowList();

}  // namespace stillmoor::platform
