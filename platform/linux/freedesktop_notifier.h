#pragma once

#include <memory>
#include <string>

#include "platform/linux/bus.h"
#include "platform/mutex.h"
#include "platform/notifier.h"

namespace stillmoor::platform {

// Notifications shown by the desktop's notification service ("org.freedesktop.Notifications" on
// the session bus). A notice the service does not take is printed as the console stand-in does.
class FreedesktopNotifier final : public Notifier {
public:
    struct Connected {
        std::unique_ptr<FreedesktopNotifier> notifier;  // null when no service answers
        std::string error;
    };
    static Connected connect(const std::string& sessionBusAddress);

    void post(const std::string& title, const std::string& body) override;

    // The service's name as it gives it.
    const std::string& serverName() const { return serverName_; }

private:
    FreedesktopNotifier(BusPtr bus, std::string serverName, bool bodyMarkup);

    // Constant after construction.
    const std::string serverName_;
    // The service reads "<", ">" and "&" in a body as markup.
    const bool bodyMarkup_;

    Mutex mutex_;
    BusPtr bus_ GUARDED_BY(mutex_);
};

// `text` with "&", "<" and ">" written as entities, so that a body reads as plain text.
std::string escapedMarkup(const std::string& text);

}  // namespace stillmoor::platform
