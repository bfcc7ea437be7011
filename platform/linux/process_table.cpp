#include "platform/linux/process_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>
#include <sstream>
#include <utility>

#include "platform/linux/descriptor.h"
#include "platform/read_limits.h"

namespace stillmoor::platform {
namespace {

// The longest link target taken: the system gives at most a page for the links of a process.
constexpr std::size_t kLongestLink = 64 * 1024;

std::optional<int> parsePid(std::string_view text) {
    int pid = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (error != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
    return pid;
}

std::string userName(unsigned uid) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
    return found->pw_name;
}

// How a file of the process table ends.
enum class Ending {
    atLength,  // only a read that gives nothing tells it
    // With a line: a read that gives less than was asked and ends a line gave the rest, as the
    // system makes these files whole at the first read.
    withLine,
};

// The whole of a file of the process table from `fd` into `into`, whose room is kept from one read
// to the next, from its start, however much was read of it before; false when it cannot be read or
// holds more than `limit` bytes.
bool readWhole(int fd, std::uint64_t limit, std::string& into, Ending ending = Ending::atLength) {
    into.resize(std::max<std::size_t>(into.capacity(), 4096));
    std::size_t used = 0;
    for (;;) {
        if (used == into.size()) {
            // One byte past the cap tells a file larger than it: the system gives no size for these.
            if (used > limit) return false;
            into.resize(static_cast<std::size_t>(std::min<std::uint64_t>(2 * into.size(), limit + 1)));
        }
        const std::size_t asked = into.size() - used;
        const ssize_t n = ::pread(fd, into.data() + used, asked, static_cast<off_t>(used));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
        if (ending == Ending::withLine && static_cast<std::size_t>(n) < asked && into[used - 1] == '\n') break;
    }
    into.resize(used);
    return true;
}

Descriptor openToRead(const std::string& path) {
    return Descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
}

bool readInto(const std::string& path, std::uint64_t limit, std::string& into, Ending ending = Ending::atLength) {
    const Descriptor fd = openToRead(path);
    return fd.valid() && readWhole(fd.get(), limit, into, ending);
}

// How many descriptors a table keeps open: half of what the process may open, and no more than a
// machine's processes come to, so that the rest of the program (a few dozen at rest, a page's
// connections at most) never runs short.
std::size_t descriptorBudget() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 256;
    return static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur / 2, 4096));
}

// Where a link leads, into `target`, whose room is kept from one read to the next; empty when it
// cannot be read.
void readLink(const std::string& path, std::string& target) {
    target.resize(std::max<std::size_t>(target.capacity(), 256));
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) break;
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return;
        }
        if (target.size() >= kLongestLink) break;
        target.resize(4 * target.size());
    }
    target.clear();
}

std::string linkTarget(const std::string& path) {
    std::string target;
    readLink(path, target);
    return target;
}

// The fields of "stat" that stay as they are from one exec of a process to the next: its start
// time, which a pid used again for another process changes, and where its code, data, heap start,
// stack, arguments and environment lie, which an exec lays out afresh, so that a shell that execs
// the same shell under the same name is told too. Numbered as proc(5) numbers them.
constexpr int kLifeFields[] = {22, 26, 27, 28, 45, 46, 47, 48, 49, 50, 51};

struct StatLine {
    char state = 0;
    bool kernelThread = false;  // which has no executable
    std::string mark;           // the name and the fields above
};

// Field 9, the process's flags, and the one of a kernel thread's (PF_KTHREAD).
constexpr int kFlagsField = 9;
constexpr unsigned long kKernelThreadFlag = 0x00200000;

// The name is in parentheses and may hold parentheses itself: the fields follow the last one. Into
// `line`, whose mark keeps its room from one process to the next; false when it is not such a line.
bool parseStat(std::string_view text, StatLine& line) {
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open || close + 2 >= text.size())
        return false;
    line.state = text[close + 2];
    line.kernelThread = false;
    line.mark.assign(text.substr(open + 1, close - open - 1));
    line.mark += '\0';
    const int* wanted = std::begin(kLifeFields);
    int number = 3;
    for (std::size_t start = close + 2; start < text.size() && wanted != std::end(kLifeFields); ++number) {
        // A field ends at a space or the line's end; looked for by hand, as find_first_of searches
        // its set at each character.
        std::size_t end = start;
        while (end < text.size() && text[end] != ' ' && text[end] != '\n') ++end;
        const auto field = text.substr(start, end - start);
        if (number == kFlagsField) {
            unsigned long flags = 0;
            std::from_chars(field.data(), field.data() + field.size(), flags);
            line.kernelThread = (flags & kKernelThreadFlag) != 0;
        }
        if (number == *wanted) {
            line.mark.append(field);
            line.mark += ' ';
            ++wanted;
        }
        start = end + 1;
    }
    return true;
}

// The effective user id from the "Uid:" line of "status" (real, effective, saved, fs).
std::optional<unsigned> effectiveUid(const std::string& status) {
    auto line = status.find("\nUid:");
    if (line == std::string::npos) return std::nullopt;
    std::istringstream fields(status.substr(line + 5, status.find('\n', line + 1) - line - 5));
    unsigned real = 0;
    unsigned effective = 0;
    if (!(fields >> real >> effective)) return std::nullopt;
    return effective;
}

std::vector<std::string> splitCommandLine(const std::string& raw) {
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < raw.size()) {
        auto end = raw.find('\0', start);
        if (end == std::string::npos) end = raw.size();
        arguments.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

// The pids of the folder's entries, smallest first.
std::vector<int> pidsIn(const std::filesystem::path& folder) {
    std::vector<int> pids;
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return pids;
    while (const dirent* entry = ::readdir(listing)) {
        if (auto pid = parsePid(entry->d_name)) pids.push_back(*pid);
    }
    ::closedir(listing);
    std::sort(pids.begin(), pids.end());
    return pids;
}

}  // namespace

ProcessTable::ProcessTable(std::filesystem::path folder) : ProcessTable(std::move(folder), descriptorBudget()) {}

ProcessTable::ProcessTable(std::filesystem::path folder, std::size_t descriptors)
    : folder_(std::move(folder)), descriptorBudget_(descriptors) {}

const std::string& ProcessTable::userNameOf(unsigned uid, std::map<unsigned, std::string>& names) const {
    auto name = names.find(uid);
    if (name != names.end()) return name->second;
    auto known = userNames_.find(uid);
    return names.emplace(uid, known != userNames_.end() ? std::move(known->second) : userName(uid)).first->second;
}

std::vector<ProcessInfo> ProcessTable::list() const {
    MutexLock lock(mutex_);
    std::vector<ProcessInfo> processes;
    std::map<int, Known> listed;
    std::map<unsigned, std::string> names;
    // Counted as they were at the start of the look and as they are kept since: one closed meanwhile
    // is counted until the next look, so that never more than the budget are open.
    std::size_t held = 0;
    for (const auto& [pid, known] : known_) held += known.stat.valid() ? 1 : 0;
    std::string text;
    const std::string folder = folder_.string() + "/";
    std::string base;
    StatLine line;
    std::string executable;
    for (const int pid : pidsIn(folder_)) {
        base.assign(folder).append(std::to_string(pid)).append("/");
        auto node = known_.extract(pid);
        // A descriptor kept open reads the "stat" of the process it was opened for, or fails once
        // that one has ended, even when another process has its pid now.
        Descriptor stat;
        if (node && node.mapped().stat.valid()) stat = std::move(node.mapped().stat);
        if (stat.valid() && !readWhole(stat.get(), read_limits::kProcessFile, text, Ending::withLine)) {
            stat.close();
            node = {};
        }
        if (!stat.valid()) {
            stat = openToRead(base + "stat");
            if (!stat.valid() || !readWhole(stat.get(), read_limits::kProcessFile, text, Ending::withLine))
                continue;  // ended meanwhile
            if (held < descriptorBudget_) {
                ++held;
            } else {
                stat.close();
            }
        }
        if (!parseStat(text, line) || line.state == 'Z' || line.state == 'X') continue;
        executable.clear();
        if (!line.kernelThread) readLink(base + "exe", executable);

        if (node && node.mapped().mark == line.mark && node.mapped().info.executablePath == executable) {
            node.mapped().stat = std::move(stat);
            userNameOf(node.mapped().info.uid, names);  // kept for the processes still listed
            processes.push_back(node.mapped().info);
            listed.insert(std::move(node));
            continue;
        }
        // New, or another program now: read after its "stat", so that an exec after this look's
        // "stat" tells itself at the next one.
        const bool uidRead = readInto(base + "status", read_limits::kProcessFile, text, Ending::withLine);
        auto uid = uidRead ? effectiveUid(text) : std::nullopt;
        if (!uid) continue;
        Known known{line.mark, {}, std::move(stat)};
        auto& info = known.info;
        info.pid = pid;
        info.uid = *uid;
        info.user = userNameOf(*uid, names);
        info.executablePath = executable;
        info.workingDirectory = linkTarget(base + "cwd");
        const bool argumentsRead = readInto(base + "cmdline", read_limits::kProcessFile, text);
        if (argumentsRead) info.arguments = splitCommandLine(text);
        processes.push_back(info);
        // A command line that could not be read now is read again at the next look.
        if (argumentsRead) listed.emplace(pid, std::move(known));
    }
    known_ = std::move(listed);
    userNames_ = std::move(names);
    return processes;
}

}  // namespace stillmoor::platform
