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
        auto text = consoleMenuOutline(*menu);
        // One stdio write keeps the outline whole among lines of other threads.
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
    void setToolTip(const std::string&) override {}
};

}  // namespace

StatusMenu& consoleStatusMenu() {
    static ConsoleStatusMenu menu;
    return menu;
}

}  // namespace stillmoor::platform
