/*
 * Runs a dbus-daemon of the test's own and the python3-dbusmock processes on it, and talks to them
 * through one control connection. The constructor writes the daemon's config into the folder and
 * starts it; `startDaemon` stores the control connection only once the daemon answers, and every
 * query, signal, method or property request afterwards goes out over that connection. Mock
 * processes are kept in `mocks_` by the bus name each owns, and most requests to a mock go through
 * dbusmock's control interface. `restart` drops the connection, the daemon and the mocks, in that
 * order, before starting afresh.
 */
#include "tests/support/private_bus.h"

#include <fstream>

#include "platform/linux/bus.h"
#include "platform/session.h"
#include "tests/support/poll.h"

namespace stillmoor::testing {

using namespace std::chrono_literals;
using platform::BusError;
using platform::MessagePtr;

// Holds the control connection; empty until `startDaemon` has seen the daemon answer, and again
// once `restart` or the destructor resets it.
struct PrivateBus::Control {
    platform::BusPtr bus;
};

namespace {

// The interface dbusmock adds to each mocked object for the test's own requests: AddMethod,
// EmitSignal, GetMethodCalls and, on logind's mock, AddSession.
constexpr const char* kMock = "org.freedesktop.DBus.Mock";

// Appends `value` as a variant whose type follows the alternative held: bool as "b" (passed as an
// int, as sd-bus reads it), std::uint64_t as "t", and anything else must be the string. False
// where sd-bus refuses.
bool appendValue(sd_bus_message* message, const PrivateBus::Value& value) {
    if (auto* flag = std::get_if<bool>(&value)) return sd_bus_message_append(message, "v", "b", int{*flag}) >= 0;
    if (auto* number = std::get_if<std::uint64_t>(&value))
        return sd_bus_message_append(message, "v", "t", *number) >= 0;
    return sd_bus_message_append(message, "v", "s", std::get<std::string>(value).c_str()) >= 0;
}

// The arguments of one recorded call, each a variant: strings kept, 32-bit numbers in decimal,
// everything else skipped.
std::vector<std::string> readArguments(sd_bus_message* reply) {
    std::vector<std::string> arguments;
    // Fails or finds nothing to enter: either way no arguments.
    if (sd_bus_message_enter_container(reply, 'a', "v") <= 0) return arguments;
    for (;;) {
        char type = 0;
        const char* contents = nullptr;
        // Returns 0 at the end of the array, which ends the loop.
        if (sd_bus_message_peek_type(reply, &type, &contents) <= 0) break;
        if (sd_bus_message_enter_container(reply, 'v', contents) < 0) break;
        std::string text;
        if (std::string_view(contents) == "s") {
            const char* value = nullptr;
            if (sd_bus_message_read(reply, "s", &value) >= 0) text = value;
        } else if (std::string_view(contents) == "u" || std::string_view(contents) == "i") {
            // A mock records a number as the type its own method declares, whatever the caller sent.
            std::uint32_t value = 0;
            // Both letters read into the same 32 bits; "i" is shown signed, so bits 0xFFFFFFFF
            // come out as "-1" rather than "4294967295".
            if (sd_bus_message_read_basic(reply, contents[0], &value) >= 0)
                text = contents[0] == 'u' ? std::to_string(value) : std::to_string(static_cast<std::int32_t>(value));
        } else if (std::string_view(contents) == "as") {
            // Joins the list one item per line, ["a", "b"] giving "a\nb"; a list that cannot be
            // read gives an empty text.
            for (const auto& line : platform::readStrings(reply).value_or(std::vector<std::string>{}))
                text += (text.empty() ? "" : "\n") + line;
        } else {
            // Other types are skipped so the cursor moves on; their text stays empty but still
            // takes a place, keeping later arguments at their positions.
            sd_bus_message_skip(reply, contents);
        }
        sd_bus_message_exit_container(reply);
        arguments.push_back(std::move(text));
    }
    // Leaves the outer array so the caller's next read is back at the level of the call's record.
    sd_bus_message_exit_container(reply);
    return arguments;
}

}  // namespace

// The address and the `<listen>` element name the same socket path, so clients find the daemon
// this writes the config for. Whether the daemon started is seen through `started()`, not
// returned.
PrivateBus::PrivateBus(const std::filesystem::path& folder) : folder_(folder), control_(std::make_unique<Control>()) {
    address_ = "unix:path=" + (folder / "bus").string();
    std::ofstream(folder / "bus.conf")
        << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)"
        << (folder / "bus").string() << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    startDaemon();
}

// The control connection goes before the daemon that serves it, and the mock handles before the
// daemon's.
PrivateBus::~PrivateBus() {
    control_->bus.reset();
    mocks_.clear();
    daemon_.reset();
}

// `--nofork` keeps the daemon as the child process itself, its output going to dbus-daemon.log.
// The poll allows up to 20 seconds.
bool PrivateBus::startDaemon() {
    const auto socket = folder_ / "bus";
    daemon_ = std::make_unique<ChildProcess>(
        "/usr/bin/dbus-daemon",
        std::vector<std::string>{"--config-file=" + (folder_ / "bus.conf").string(), "--nofork", "--nopidfile"},
        std::map<std::string, std::string>{}, folder_ / "dbus-daemon.log");
    if (!daemon_->started()) return false;
    return pollUntil(
        [&] {
            // The socket appears only once the daemon listens; until then connecting would fail
            // anyway.
            if (!std::filesystem::exists(socket)) return false;
            auto opened = platform::openBus(address_, "test-control");
            if (!opened.bus) return false;
            // The connection is made; the first call shows the daemon also answers.
            BusError error;
            if (sd_bus_call_method(opened.bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "GetId", error.get(), nullptr, "") < 0)
                return false;
            // Kept only after GetId answered, so `started()` turns true only once the daemon takes
            // calls.
            control_->bus = std::move(opened.bus);
            return true;
        },
        20s);
}

bool PrivateBus::restart() {
    // The daemon first: its clients see the bus go, not a service leave it.
    control_->bus.reset();
    daemon_.reset();
    mocks_.clear();
    std::error_code ec;
    // Without removing the old socket, the new daemon's poll could see the stale file; a missing
    // file is no error here, so `ec` is ignored.
    std::filesystem::remove(folder_ / "bus", ec);
    return startDaemon();
}

bool PrivateBus::started() const { return control_->bus != nullptr; }

// False both when the name is unowned and when the call fails, so a bus that went away reads as no
// owner.
bool PrivateBus::hasOwner(const std::string& busName) {
    BusError error;
    sd_bus_message* raw = nullptr;
    if (sd_bus_call_method(control_->bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", error.get(), &raw, "s", busName.c_str()) < 0)
        return false;
    MessagePtr reply(raw);
    int owned = 0;
    return sd_bus_message_read(reply.get(), "b", &owned) >= 0 && owned != 0;
}

// The template's name also names its log.
bool PrivateBus::startMock(const std::string& name, const std::string& busName, const std::string& parameters) {
    return startMockProcess(name, name, busName, parameters);
}

bool PrivateBus::startMockProcess(const std::string& templateName, const std::string& logName,
                                  const std::string& busName, const std::string& parameters) {
    // Mocks need the daemon's address and the control connection to see them take their name.
    if (!started()) return false;
    std::vector<std::string> arguments{"-m", "dbusmock", "--template", templateName};
    if (!parameters.empty()) arguments.insert(arguments.end(), {"--parameters", parameters});
    // Each start of the same mock writes a log of its own.
    std::string log = logName + ".log";
    // When "logind.log" exists the next start writes "logind-2.log", then "logind-3.log".
    for (int i = 2; std::filesystem::exists(folder_ / log); ++i) log = logName + "-" + std::to_string(i) + ".log";
    // Both bus addresses point at this daemon, so the mock lands here whichever bus its template
    // connects to.
    auto mock =
        std::make_unique<ChildProcess>("/usr/bin/python3", arguments,
                                       std::map<std::string, std::string>{{"DBUS_SYSTEM_BUS_ADDRESS", address_},
                                                                          {"DBUS_SESSION_BUS_ADDRESS", address_}},
                                       folder_ / log);
    if (!mock->started()) return false;
    // A second start for the same bus name replaces the earlier entry, destroying its handle.
    mocks_[busName] = std::move(mock);
    return pollUntil([&] { return hasOwner(busName); }, 30s);
}

bool PrivateBus::startLogind(const std::vector<LoginSession>& sessions, bool refuseDelayLocks) {
    // dbusmock takes the bus name before it loads the template and answers only after it: the
    // sessions the template adds are there for the first question.
    const auto file = folder_ / (refuseDelayLocks ? "logind_refusing.py" : "logind_sessions.py");
    // The Python template loads dbusmock's logind template, then adds each session from the
    // "Sessions" parameter; with `refuseDelayLocks` it also replaces Inhibit with one that raises
    // AccessDenied. Each variant has a file of its own.
    std::ofstream(file) << R"(import dbus
from dbusmock.templates.logind import *  # its methods become this template's
from dbusmock.templates import logind as _logind


def load(mock, parameters):
    _logind.load(mock, parameters)
    for session_id, uid, user, active in parameters.get('Sessions', []):
        mock.AddSession(session_id, 'seat0', dbus.UInt32(uid), user, active)
)"
                        << (refuseDelayLocks ? R"(

@dbus.service.method(MAIN_IFACE, in_signature='ssss', out_signature='h')
def Inhibit(_, what, who, why, mode):
    raise dbus.exceptions.DBusException('Inhibitors are refused', name='org.freedesktop.DBus.Error.AccessDenied')
)"
                                             : "");
    // Escapes only `"` and `\`: ab"c becomes "ab\"c".
    auto quoted = [](const std::string& text) {
        std::string json = "\"";
        for (char c : text) {
            if (c == '"' || c == '\\') json += '\\';
            json += c;
        }
        return json + "\"";
    };
    // One session {"c1", 1000, "me", true} gives {"Sessions": [["c1", 1000, "me", true]]}.
    std::string parameters = R"({"Sessions": [)";
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        const auto& session = sessions[i];
        parameters += (i ? ", [" : "[") + quoted(session.id) + ", " + std::to_string(session.uid) + ", " +
                      quoted(session.user) + ", " + (session.active ? "true" : "false") + "]";
    }
    parameters += "]}";
    // The template goes by its file path; the log still takes the name "logind".
    return startMockProcess(file.string(), "logind", kLogindName, parameters);
}

PrivateBus::LoginSession PrivateBus::ownSession(const std::string& id) {
    // Uses this process's user id and login name, active.
    return {id, platform::currentUserId(), platform::currentLoginName(), true};
}

std::vector<std::string> PrivateBus::inhibitors() {
    BusError error;
    sd_bus_message* raw = nullptr;
    if (sd_bus_call_method(control_->bus.get(), kLogindName, kLogindPath, "org.freedesktop.login1.Manager",
                           "ListInhibitors", error.get(), &raw, "") < 0)
        return {};
    MessagePtr reply(raw);
    std::vector<std::string> holders;
    // Each entry is (what, who, why, mode, uid, pid); only `who` is kept.
    if (sd_bus_message_enter_container(reply.get(), 'a', "(ssssuu)") <= 0) return holders;
    const char* what = nullptr;
    const char* who = nullptr;
    const char* why = nullptr;
    const char* mode = nullptr;
    std::uint32_t uid = 0;
    std::uint32_t pid = 0;
    // Returns a positive value per entry read and 0 at the end of the array.
    while (sd_bus_message_read(reply.get(), "(ssssuu)", &what, &who, &why, &mode, &uid, &pid) > 0)
        holders.emplace_back(who);
    return holders;
}

bool PrivateBus::stopMock(const std::string& busName) {
    // False when no mock was started for `busName`.
    auto mock = mocks_.find(busName);
    if (mock == mocks_.end()) return false;
    // Erasing destroys the process handle; the poll then waits up to 30 seconds for the name to be
    // released.
    mocks_.erase(mock);
    return pollUntil([&] { return !hasOwner(busName); }, 30s);
}

bool PrivateBus::signalMock(const std::string& busName, int signal) {
    auto mock = mocks_.find(busName);
    // False when no mock owns the name or sending the signal failed.
    return mock != mocks_.end() && mock->second->signal(signal);
}

bool PrivateBus::addLoginSession(const std::string& id, bool active) {
    return addLoginSession(id, platform::currentUserId(), platform::currentLoginName(), active);
}

bool PrivateBus::addLoginSession(const std::string& id, unsigned uid, const std::string& user, bool active) {
    BusError error;
    // AddSession's arguments: id, seat, uid, user name and whether active, the Boolean passed as
    // an int.
    return sd_bus_call_method(control_->bus.get(), kLogindName, kLogindPath, kMock, "AddSession", error.get(), nullptr,
                              "ssusb", id.c_str(), "seat0", static_cast<std::uint32_t>(uid), user.c_str(),
                              int{active}) >= 0;
}

bool PrivateBus::call(const std::string& busName, const std::string& path, const std::string& interface,
                      const std::string& method) {
    BusError error;
    // Any reply is dropped; only success counts.
    return sd_bus_call_method(control_->bus.get(), busName.c_str(), path.c_str(), interface.c_str(), method.c_str(),
                              error.get(), nullptr, "") >= 0;
}

bool PrivateBus::emitSignal(const std::string& busName, const std::string& path, const std::string& interface,
                            const std::string& signal, bool argument) {
    sd_bus_message* raw = nullptr;
    // EmitSignal takes the interface, the signal name, its signature and the arguments as an array
    // of variants.
    if (sd_bus_message_new_method_call(control_->bus.get(), &raw, busName.c_str(), path.c_str(), kMock, "EmitSignal") <
        0)
        return false;
    MessagePtr message(raw);
    if (sd_bus_message_append(message.get(), "sss", interface.c_str(), signal.c_str(), "b") < 0 ||
        sd_bus_message_open_container(message.get(), 'a', "v") < 0 ||
        sd_bus_message_append(message.get(), "v", "b", int{argument}) < 0 ||
        sd_bus_message_close_container(message.get()) < 0)
        return false;
    BusError error;
    return sd_bus_call(control_->bus.get(), message.get(), 0, error.get(), nullptr) >= 0;
}

bool PrivateBus::emitSignal(const std::string& busName, const std::string& path, const std::string& interface,
                            const std::string& signal, const std::string& signature,
                            const std::vector<Value>& arguments) {
    // One letter per argument, so "bs" takes two values; a signature with container types never
    // matches this count letter for letter.
    if (signature.size() != arguments.size()) return false;
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(control_->bus.get(), &raw, busName.c_str(), path.c_str(), kMock, "EmitSignal") <
        0)
        return false;
    MessagePtr message(raw);
    if (sd_bus_message_append(message.get(), "sss", interface.c_str(), signal.c_str(), signature.c_str()) < 0 ||
        sd_bus_message_open_container(message.get(), 'a', "v") < 0)
        return false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const auto& value = arguments[i];
        int r = -1;
        if (signature[i] == 'u' && std::holds_alternative<std::uint64_t>(value)) {
            // The cast keeps the low 32 bits: 4294967301 (2^32 + 5) goes out as 5.
            r = sd_bus_message_append(message.get(), "v", "u",
                                      static_cast<std::uint32_t>(std::get<std::uint64_t>(value)));
        } else if ((signature[i] == 'b' && std::holds_alternative<bool>(value)) ||
                   (signature[i] == 't' && std::holds_alternative<std::uint64_t>(value)) ||
                   (signature[i] == 's' && std::holds_alternative<std::string>(value))) {
            r = appendValue(message.get(), value) ? 0 : -1;
        }
        // A letter outside "b", "u", "t" or "s", or a value of another alternative, leaves `r` at
        // -1 and the signal unsent.
        if (r < 0) return false;
    }
    if (sd_bus_message_close_container(message.get()) < 0) return false;
    BusError error;
    return sd_bus_call(control_->bus.get(), message.get(), 0, error.get(), nullptr) >= 0;
}

bool PrivateBus::addMethod(const std::string& busName, const std::string& path, const std::string& interface,
                           const std::string& method, const std::string& inSignature, const std::string& outSignature,
                           const std::string& code) {
    BusError error;
    // AddMethod takes five strings: interface, method name, in and out signatures and the Python
    // code.
    return sd_bus_call_method(control_->bus.get(), busName.c_str(), path.c_str(), kMock, "AddMethod", error.get(),
                              nullptr, "sssss", interface.c_str(), method.c_str(), inSignature.c_str(),
                              outSignature.c_str(), code.c_str()) >= 0;
}

bool PrivateBus::setProperty(const std::string& busName, const std::string& path, const std::string& interface,
                             const std::string& name, const Value& value) {
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(control_->bus.get(), &raw, busName.c_str(), path.c_str(),
                                       "org.freedesktop.DBus.Properties", "Set") < 0)
        return false;
    MessagePtr message(raw);
    // Properties.Set takes interface, property name and a variant; `appendValue` types it by the
    // alternative, so a std::uint64_t is always sent as "t", never "u".
    if (sd_bus_message_append(message.get(), "ss", interface.c_str(), name.c_str()) < 0 ||
        !appendValue(message.get(), value))
        return false;
    BusError error;
    return sd_bus_call(control_->bus.get(), message.get(), 0, error.get(), nullptr) >= 0;
}

std::vector<std::vector<std::string>> PrivateBus::methodCalls(const std::string& busName, const std::string& path,
                                                              const std::string& method) {
    BusError error;
    sd_bus_message* raw = nullptr;
    if (sd_bus_call_method(control_->bus.get(), busName.c_str(), path.c_str(), kMock, "GetMethodCalls", error.get(),
                           &raw, "s", method.c_str()) < 0)
        return {};
    MessagePtr reply(raw);
    std::vector<std::vector<std::string>> calls;
    // GetMethodCalls answers an array of (timestamp, arguments) records; an empty or failed answer
    // gives no calls.
    if (sd_bus_message_enter_container(reply.get(), 'a', "(tav)") <= 0) return calls;
    while (sd_bus_message_enter_container(reply.get(), 'r', "tav") > 0) {
        std::uint64_t timestamp = 0;
        // Read only to move past it; the timestamp is dropped.
        sd_bus_message_read(reply.get(), "t", &timestamp);
        calls.push_back(readArguments(reply.get()));
        sd_bus_message_exit_container(reply.get());
    }
    return calls;
}

}  // namespace stillmoor::testing
