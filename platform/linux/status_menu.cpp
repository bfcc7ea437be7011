#include "platform/status_menu.h"

#include <cstdio>
#include <string>

namespace stillmoor::platform {
namespace {

// No menu bar here: the menu is opened once, as a click on the status item would, and what it would
// show is printed. Block items keep their start submenus out of the outline.
class ConsoleStatusMenu final : public StatusMenu {
public:
    void show(std::shared_ptr<Menu> menu, const std::string&, MenuValidator validator) override {
        validateMenu(*menu, validator);
        std::string text = "Status menu:\n";
        auto outline = menuOutline(*menu, 2);
        for (std::size_t start = 0; start < outline.size();) {
            auto end = outline.find('\n', start) + 1;
            text += "  " + outline.substr(start, end - start);
            start = end;
        }
        // One stdio write keeps the outline whole among lines of other threads.
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
};

}  // namespace

StatusMenu& consoleStatusMenu() {
    static ConsoleStatusMenu menu;
    return menu;
}

}  // namespace stillmoor::platform
