#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/date.h"

namespace stillmoor::platform {

struct SystemVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
};

// What became of a device action: nothing when it was carried out (or, where device actions are
// only printed, printed), else why it was not. It may come on any thread, and later.
using DeviceActionDone = std::function<void(const std::optional<std::string>& failure)>;

// The login session: who is logged in, whether the screen is locked, how long the input has been
// idle, and the device actions of a device block. No call waits for another process longer than
// the answers of the moment take: the device actions are carried out in the background and tell
// `done` (when set) how they went, and the idle time is what the system last said.
class Session {
public:
    virtual ~Session() = default;
    virtual std::string loginName() const = 0;
    virtual std::string consoleUser() const = 0;
    // The user id of the console user; absent when nobody is at the console.
    virtual std::optional<unsigned> consoleUserId() const = 0;
    virtual bool screenLocked() const = 0;
    // Seconds since the last user input; NaN when the system does not tell.
    virtual double idleSeconds() const = 0;
    virtual SystemVersion systemVersion() const = 0;
    // When the system last started; absent when it cannot be told. On Linux the kernel's boot
    // time ("btime" of /proc/stat).
    virtual std::optional<Date> bootTime() const;
    // The computer's name as shown to people; absent when the system has none.
    virtual std::optional<std::string> computerName() const = 0;

    virtual void lockScreen(DeviceActionDone done) = 0;
    virtual void logOut(DeviceActionDone done) = 0;
    virtual void shutDown(DeviceActionDone done) = 0;
};

// The boot time a /proc/stat text gives on its "btime" line; absent without one.
std::optional<Date> bootTimeFromProcStat(std::string_view text);

// The short name of the account running this process.
std::string currentLoginName();

// The real user id of this process.
unsigned currentUserId();

// On Linux: the login name and user id of this process for both users, never locked, never idle,
// version 14, the host name;
// the device actions print one line and touch nothing.
Session& realSession();

}  // namespace stillmoor::platform
