#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/child_process.h"

namespace stillmoor::testing {

// An X server of the test's own (Xvfb) on a display number it finds free, with no window manager:
// the test's windows announce themselves as the active one.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const std::filesystem::path& folder);

    bool started() const { return !name_.empty(); }
    // As DISPLAY names it: ":<number>".
    const std::string& name() const { return name_; }

private:
    std::unique_ptr<ChildProcess> server_;
    std::string name_;
};

}  // namespace stillmoor::testing
