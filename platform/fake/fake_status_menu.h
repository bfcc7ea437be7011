#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/status_menu.h"

namespace stillmoor::platform {

// The status item as a test sees it: what was shown, opened and clicked as a user would.
class FakeStatusMenu final : public StatusMenu {
public:
    void show(std::shared_ptr<Menu> menu, const std::string& imageName, MenuValidator validator) override {
        menu_ = std::move(menu);
        imageName_ = imageName;
        validator_ = std::move(validator);
        ++shows_;
    }

    void setToolTip(const std::string& text) override { toolTip_ = text; }

    int shows() const { return shows_; }
    const std::string& toolTip() const { return toolTip_; }
    const std::string& imageName() const { return imageName_; }
    // Null until shown.
    const std::shared_ptr<Menu>& menu() const { return menu_; }

    // Opens the menu and every submenu; the outline of what they show.
    std::string open() {
        if (!menu_) return {};
        validateMenu(*menu_, validator_);
        return menuOutline(*menu_);
    }

    // Opens the menu and clicks through the titles; see clickMenuPath.
    bool click(const std::vector<std::string>& titles) { return menu_ && clickMenuPath(*menu_, validator_, titles); }

private:
    std::shared_ptr<Menu> menu_;
    std::string imageName_;
    std::string toolTip_;
    MenuValidator validator_;
    int shows_ = 0;
};

}  // namespace stillmoor::platform
