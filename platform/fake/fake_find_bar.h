#pragma once

#include <string>

#include "platform/dispatch.h"
#include "platform/find_bar.h"

namespace stillmoor::platform {

// A find bar the test types into and clicks; it records whether it is shown and where the focus went.
class FakeFindBar final : public FindBar {
public:
    explicit FakeFindBar(bool visible = false) : visible_(visible) {}

    void setHandlers(Handlers handlers) override {
        assertOnMainQueue();
        handlers_ = std::move(handlers);
    }
    bool isVisible() const override { return visible_; }
    void show() override {
        assertOnMainQueue();
        visible_ = true;
    }
    void hide() override {
        assertOnMainQueue();
        visible_ = false;
    }
    void focusSearchField() override {
        assertOnMainQueue();
        ++focusCount_;
    }

    int focusCount() const { return focusCount_; }

    // The user's actions in the bar.
    void type(const std::string& text) {
        if (handlers_.textChanged) handlers_.textChanged(text);
    }
    void pressNext() {
        if (handlers_.next) handlers_.next();
    }
    void pressPrevious() {
        if (handlers_.previous) handlers_.previous();
    }
    void pressDone() {
        if (handlers_.done) handlers_.done();
    }

private:
    Handlers handlers_;
    bool visible_;
    int focusCount_ = 0;
};

}  // namespace stillmoor::platform
