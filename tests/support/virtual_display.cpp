#include "tests/support/virtual_display.h"

#include <sstream>

#include "tests/support/poll.h"

namespace stillmoor::testing {

using namespace std::chrono_literals;

VirtualDisplay::VirtualDisplay(const std::filesystem::path& folder) {
    // "-displayfd 1": the server takes a free number and writes it on its output once it is ready.
    server_ = std::make_unique<ChildProcess>(
        "/usr/bin/Xvfb", std::vector<std::string>{"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "320x240x24"},
        std::map<std::string, std::string>{}, folder / "xvfb.log");
    if (!server_->started()) return;
    pollUntil([&] {
        std::istringstream lines(server_->output());
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
                name_ = ":" + line;
                return true;
            }
        }
        return false;
    });
}

}  // namespace stillmoor::testing
