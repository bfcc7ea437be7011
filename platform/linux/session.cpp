/*
 * Answers the session questions for a machine that has no console session or screen saver to ask.
 * The login name and user ids come from the password database, the host name from gethostname, and
 * the boot time from the kernel's /proc/stat. The device actions only print a line on the console
 * and then report that they are done. realSession hands every caller one function-local static
 * instance.
 */
#include "platform/session.h"

#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <vector>

#include "platform/file_system.h"
#include "platform/linux/accounts.h"
#include "platform/linux/console.h"
#include "platform/read_limits.h"

namespace stillmoor::platform {
namespace {

// No console session or screen saver to ask on this machine: the user is always at the console,
// active and unlocked, and device actions are only announced.
class ConsoleSession final : public Session {
public:
    std::string loginName() const override { return currentLoginName(); }
    std::string consoleUser() const override { return currentLoginName(); }
    std::optional<unsigned> consoleUserId() const override { return currentUserId(); }
    bool screenLocked() const override { return false; }
    double idleSeconds() const override { return 0; }
    SystemVersion systemVersion() const override { return {14, 0, 0}; }
    std::optional<std::string> computerName() const override { return hostComputerName(); }

    void lockScreen(DeviceActionDone done) override { announce("Session: lock screen", done); }
    void logOut(DeviceActionDone done) override { announce("Session: log out", done); }
    void shutDown(DeviceActionDone done) override { announce("Session: shut down", done); }

private:
    static void announce(const char* line, const DeviceActionDone& done) {
        printConsoleLine(line);
        // done is called with std::nullopt as soon as the line is printed, so the caller's
        // completion runs before the action returns.
        if (done) done(std::nullopt);
    }
};

}  // namespace

std::optional<Date> Session::bootTime() const {
    auto text = realFileSystem().read("/proc/stat", read_limits::kProcessFile);
    if (!text) return std::nullopt;
    return bootTimeFromProcStat(*text);
}

// Reads the text one line at a time, and the first line that begins with "btime " decides the
// result. The rest of that line must be a whole, positive decimal count of seconds, or the result
// is nullopt. For example, "btime 1000" gives 1000 seconds after 1970, while "btime 0" or "btime
// 12x" gives nullopt. A last line with no newline is still read, because end then falls back to
// the text's size.
std::optional<Date> bootTimeFromProcStat(std::string_view text) {
    constexpr std::string_view kKey = "btime ";
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.starts_with(kKey)) continue;
        line.remove_prefix(kKey.size());
        std::int64_t seconds = 0;
        auto [rest, error] = std::from_chars(line.data(), line.data() + line.size(), seconds);
        if (error != std::errc() || rest != line.data() + line.size() || seconds <= 0) return std::nullopt;
        return Date::fromSecondsSince1970(static_cast<double>(seconds));
    }
    return std::nullopt;
}

std::string currentLoginName() {
    // sysconf returns -1 when the system sets no bound, and 16384 bytes are used then.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    // When the uid has no password entry, $USER is tried, then "user" followed by the numeric uid.
    if (const char* user = std::getenv("USER"); user && *user) return user;
    return "user" + std::to_string(getuid());
}

unsigned currentUserId() { return static_cast<unsigned>(getuid()); }

std::optional<unsigned> userIdOf(const std::string& name) {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    // A failed lookup and a name with no entry both give nullopt.
    if (getpwnam_r(name.c_str(), &pw, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    return static_cast<unsigned>(found->pw_uid);
}

std::optional<std::string> hostComputerName() {
    char name[256] = {};
    // One byte less than the buffer is offered, so the last byte stays zero and the name ends even
    // when gethostname cuts it short.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
    return std::string(name);
}

Session& realSession() {
    static ConsoleSession session;
    return session;
}

}  // namespace stillmoor::platform
