#pragma once

#include <functional>
#include <string>

namespace stillmoor::platform {

// The settings window's find bar: a search field with next, previous and done controls. The search
// itself happens in the page; the bar only reports what the user does. Main queue only.
class FindBar {
public:
    struct Handlers {
        std::function<void(const std::string& text)> textChanged;  // the field's current text
        std::function<void()> next;
        std::function<void()> previous;
        std::function<void()> done;
    };

    virtual ~FindBar() = default;
    virtual void setHandlers(Handlers handlers) = 0;
    virtual bool isVisible() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    // Puts the text cursor into the search field.
    virtual void focusSearchField() = 0;
};

}  // namespace stillmoor::platform
