#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "tests/support/child_process.h"

namespace stillmoor::testing {

// A message bus of the test's own: a dbus-daemon listening under `folder`, standing for both the
// system and the session bus, with python3-dbusmock's stand-ins for the services on it. Nothing
// on it is started on demand, so a service that no mock provides does not answer.
class PrivateBus {
public:
    explicit PrivateBus(const std::filesystem::path& folder);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // True once the daemon answers.
    bool started() const;
    const std::string& address() const { return address_; }

    // Starts dbusmock's template `name` ("logind", "notification_daemon") with its `parameters` (a
    // JSON object, as {"capabilities": "body actions"}) and waits until it owns `busName`.
    bool startMock(const std::string& name, const std::string& busName, const std::string& parameters = "");
    // logind's mock with the sessions it has from its first answer on, as a logind started again
    // keeps those of the logins still running: nobody can ask it before they are there. Each
    // session is at seat "seat0"; one made active becomes the seat's active one. With
    // `refuseDelayLocks`, each "Inhibit" is refused.
    struct LoginSession {
        std::string id;
        unsigned uid;
        std::string user;
        bool active;
    };
    bool startLogind(const std::vector<LoginSession>& sessions, bool refuseDelayLocks = false);
    // This process's user's session `id`, active, as `startLogind` takes it.
    static LoginSession ownSession(const std::string& id);
    // Who holds each of the inhibitor locks that logind's mock lists ("ListInhibitors").
    std::vector<std::string> inhibitors();
    // Ends the mock that owns `busName` and waits until the name has no owner.
    bool stopMock(const std::string& busName);
    // Sends `signal` to the mock that owns `busName` (SIGSTOP: it hangs, SIGCONT: it goes on).
    bool signalMock(const std::string& busName, int signal);
    // The daemon ends, taking every mock with it, and a new one listens at the same address.
    bool restart();

    // logind's mock: a session at seat "seat0", made the seat's active one; by default this
    // process's user's.
    bool addLoginSession(const std::string& id, bool active = true);
    bool addLoginSession(const std::string& id, unsigned uid, const std::string& user, bool active);

    using Value = std::variant<bool, std::uint64_t, std::string>;
    // A method without arguments of a mocked object; false when it fails.
    bool call(const std::string& busName, const std::string& path, const std::string& interface,
              const std::string& method);
    // The mock sends a signal with one Boolean argument from `path`.
    bool emitSignal(const std::string& busName, const std::string& path, const std::string& interface,
                    const std::string& signal, bool argument);
    // The mock sends a signal from `path` with `arguments`, whose types `signature` spells one
    // letter each ("b", "u", "t" or "s"; "u" takes its value from a std::uint64_t).
    bool emitSignal(const std::string& busName, const std::string& path, const std::string& interface,
                    const std::string& signal, const std::string& signature, const std::vector<Value>& arguments);
    // Adds a method to a mocked object, or replaces one of its template's: `code` is Python run for
    // each call, with the call's arguments in `args` and the answer to give in `ret`.
    bool addMethod(const std::string& busName, const std::string& path, const std::string& interface,
                   const std::string& method, const std::string& inSignature, const std::string& outSignature,
                   const std::string& code);
    // Sets a property of a mocked object, which announces the change.
    bool setProperty(const std::string& busName, const std::string& path, const std::string& interface,
                     const std::string& name, const Value& value);
    // The arguments of each call the mock took of `method` on `path`: strings as they are, lists of
    // strings one per line, 32-bit numbers in decimal, other arguments as empty texts.
    std::vector<std::vector<std::string>> methodCalls(const std::string& busName, const std::string& path,
                                                      const std::string& method);

    struct Control;  // defined where it is used

private:
    bool startDaemon();
    // Starts dbusmock with `templateName` (a name or a file), its log under `logName` in the folder.
    bool startMockProcess(const std::string& templateName, const std::string& logName, const std::string& busName,
                          const std::string& parameters);
    bool hasOwner(const std::string& busName);

    std::filesystem::path folder_;
    std::string address_;
    std::unique_ptr<ChildProcess> daemon_;
    std::map<std::string, std::unique_ptr<ChildProcess>> mocks_;  // by the name each owns
    std::unique_ptr<Control> control_;
};

inline constexpr const char* kLogindName = "org.freedesktop.login1";
inline constexpr const char* kLogindPath = "/org/freedesktop/login1";
inline constexpr const char* kNotificationsName = "org.freedesktop.Notifications";
inline constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";

}  // namespace stillmoor::testing
