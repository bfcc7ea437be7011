#include "platform/alerts.h"
#include "platform/app_presence.h"
#include "platform/linux/console.h"
#include "platform/notifier.h"
#include "platform/safari_services.h"
#include "platform/window_list.h"

namespace stillmoor::platform {
namespace {

class ConsoleNotifier final : public Notifier {
public:
    void post(const std::string& title, const std::string& body) override {
        printConsoleLine("Notification: " + title + ": " + body);
    }
};

// Nobody can click here, so every alert takes its default button; a question for a person is
// printed and left unanswered.
class ConsoleAlerts final : public Alerts {
public:
    int runModal(const Alert& alert) override {
        printConsoleLine(alertLine(alert));
        return 0;
    }
    void ask(const Alert& alert, std::function<void(int)>) override {
        // The completion is dropped without being called, so whoever asked gets no answer at all.
        printConsoleLine(unansweredLine(alert, "nobody can answer here"));
    }
};

class ConsoleSafariServices final : public SafariServices {
public:
    void getStateOfExtension(const std::string&, StateCompletion completion) override {
        // Failure is reported through the completion at once, on the calling thread, with no
        // state.
        completion(std::nullopt, "Safari is not available");
    }
    void showPreferencesForExtension(const std::string& identifier) override {
        printConsoleLine("Safari: show preferences for extension " + identifier);
    }
};

class NoWindows final : public WindowList {
public:
    std::optional<std::vector<OnScreenWindow>> onScreenWindows() const override {
        // An empty list rather than an absent one: the listing succeeded and found no windows.
        return std::vector<OnScreenWindow>{};
    }
};

// No Dock and no active application to change on this machine.
class ConsoleAppPresence final : public AppPresence {
public:
    void setActivationPolicy(ActivationPolicy) override {}
    void activate() override {}
    void orderFrontAboutPanel(std::string_view applicationName, std::string_view version) override {
        printConsoleLine("About: " + std::string(applicationName) + " " + std::string(version));
    }
};

}  // namespace

std::string alertLine(const Alert& alert) {
    std::string buttons;
    // Buttons are joined with ", ", and "OK" is shown when there are none. Buttons Keep and Quit
    // give "Alert: title: message [Keep, Quit]".
    for (const auto& button : alert.buttons) buttons += (buttons.empty() ? "" : ", ") + button;
    if (buttons.empty()) buttons = "OK";
    return "Alert: " + alert.title + ": " + alert.message + " [" + buttons + "]";
}

std::string unansweredLine(const Alert& alert, const std::string& reason) {
    // Builds on alertLine, so an alert reads the same in both kinds of line.
    return alertLine(alert) + ": not asked (" + reason + "), so nothing is done";
}

WindowList& standInWindowList() {
    static NoWindows windows;
    return windows;
}

SafariServices& consoleSafariServices() {
    static ConsoleSafariServices services;
    return services;
}

Notifier& consoleNotifier() {
    static ConsoleNotifier notifier;
    return notifier;
}

Alerts& consoleAlerts() {
    static ConsoleAlerts alerts;
    return alerts;
}

AppPresence& consoleAppPresence() {
    static ConsoleAppPresence presence;
    return presence;
}

}  // namespace stillmoor::platform
