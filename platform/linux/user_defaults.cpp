#include "platform/user_defaults.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/bounded_json.h"
#include "platform/linux/descriptor.h"
#include "platform/mutex.h"
#include "platform/read_limits.h"

namespace stillmoor::platform {
namespace {

using Value = UserDefaults::Value;

// How often the watcher looks at the file even without an event: often while it has no watch on
// the folder (it could not be set up, or the folder went), seldom while it has one, which a change
// escapes only where the folder or one above it was made anew; the look after that watches the
// new folder. Each look is a wake-up for as long as the agent runs.
constexpr int kRecheckMilliseconds = 500;
constexpr int kRecheckWatchingMilliseconds = 2000;

// Holds an exclusive flock for its lifetime.
class SuiteLock {
public:
    explicit SuiteLock(int fd) : fd_(fd) {
        int result;
        do result = ::flock(fd_, LOCK_EX);
        while (result != 0 && errno == EINTR);
        error_ = result == 0 ? 0 : errno != 0 ? errno : EIO;
    }
    ~SuiteLock() {
        if (locked()) ::flock(fd_, LOCK_UN);
    }
    SuiteLock(const SuiteLock&) = delete;
    SuiteLock& operator=(const SuiteLock&) = delete;
    bool locked() const { return error_ == 0; }
    // Only when not locked: why.
    int error() const { return error_; }

private:
    int fd_;
    int error_ = 0;
};

// A descriptor of the regular file at `path`, made when missing (0600); why not for anything else,
// in the system's words.
Result<int> openLockFile(const std::filesystem::path& path) {
    // Never waits on a named pipe, never follows a link.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) return failed(std::strerror(errno));
    struct stat lock {};
    std::string why;
    if (::fstat(fd, &lock) != 0) {
        why = std::strerror(errno);
    } else if (!S_ISREG(lock.st_mode)) {
        why = "it is not a regular file";
    } else if (::fchmod(fd, 0600) != 0) {
        why = std::strerror(errno);
    }
    if (why.empty()) return fd;
    ::close(fd);
    return failed(why);
}

// Which file or folder a path names: another one made in its place is another identity.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity&) const = default;
};

// What `path` names now, as a watch on it or an open of it finds it; absent when nothing.
std::optional<Identity> identityAt(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return Identity{status.st_dev, status.st_ino};
}

std::optional<Identity> identityOf(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return std::nullopt;
    return Identity{status.st_dev, status.st_ino};
}

// The file holds the values and, per key, a count of its writes, so that a write of an equal
// value is still seen by observers in other processes.
struct Contents {
    Value values = Value::object();
    Value revisions = Value::object();
};

// Suite files that could not be read, moved aside by a write; only the newest few are kept.
constexpr std::string_view kAsideInfix = ".unreadable-";
constexpr std::size_t kKeptAside = 5;

// The suite file as a write finds it.
enum class FileState {
    readable,    // its contents, or no file at all
    unreadable,  // something that is not a suite (not JSON, nested without end, too large, a named
                 // pipe, a folder): moved aside before the write
    failed,      // a file that could not be read now: never replaced
};

struct Reading {
    Contents contents;  // empty unless readable
    FileState state = FileState::readable;
};

std::optional<Contents> parse(std::string_view text, std::uint64_t largest) {
    auto document = parseBoundedJson(text, {largest});
    if (!document || !document->is_object()) return std::nullopt;
    Contents contents;
    if (auto it = document->find("values"); it != document->end() && it->is_object()) {
        contents.values = std::move(*it);
    }
    if (auto it = document->find("revisions"); it != document->end() && it->is_object()) {
        contents.revisions = std::move(*it);
    }
    return contents;
}

Reading readSuite(const FileSystem& fileSystem, const std::filesystem::path& file, std::uint64_t largest) {
    auto read = fileSystem.readBounded(file, largest);
    switch (read.failure) {
        case ReadFailure::none:
            if (auto contents = parse(*read.contents, largest)) return {std::move(*contents), FileState::readable};
            return {{}, FileState::unreadable};
        case ReadFailure::missing:
            return {};
        case ReadFailure::notAFile:
        case ReadFailure::tooLarge:
            return {{}, FileState::unreadable};
        case ReadFailure::failed:
            break;
    }
    return {{}, FileState::failed};
}

// The number after kAsideInfix in a name of `folder` kept aside for `fileName`, 0 for other names.
unsigned long asideNumber(std::string_view name, std::string_view fileName) {
    if (!name.starts_with(fileName) || name.substr(fileName.size()).substr(0, kAsideInfix.size()) != kAsideInfix)
        return 0;
    const auto digits = name.substr(fileName.size() + kAsideInfix.size());
    unsigned long number = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return error == std::errc() && end == digits.data() + digits.size() ? number : 0;
}

// Moves the entry `fileName` of `folder` (whatever it is) aside as "<fileName>.unreadable-<n>",
// after every earlier one, so a fresh one can take its place; the oldest beyond kKeptAside go.
Done moveAside(FileSystem& fileSystem, const std::filesystem::path& folder, const std::string& fileName) {
    auto names = fileSystem.list(folder).value_or(std::vector<std::string>{});
    std::vector<unsigned long> numbers;
    for (const auto& name : names) {
        if (auto number = asideNumber(name, fileName)) numbers.push_back(number);
    }
    std::sort(numbers.begin(), numbers.end());
    unsigned long next = numbers.empty() ? 1 : numbers.back() + 1;
    Done moved = failed("no name was free");
    // Another process may take a name first.
    auto aside = [&](unsigned long number) {
        return folder / (fileName + std::string(kAsideInfix) + std::to_string(number));
    };
    for (int attempt = 0; attempt < 8 && !moved; ++attempt, ++next) {
        moved = fileSystem.rename(folder / fileName, aside(next));
    }
    if (!moved) return moved;
    numbers.push_back(next - 1);
    // Ignored: one that cannot go now (a folder with files in it) goes unremarked.
    for (std::size_t i = 0; i + kKeptAside < numbers.size(); ++i) (void)fileSystem.remove(aside(numbers[i]));
    return {};
}

// Why a write left the file as it was, when it could not read it first.
constexpr std::string_view kFileNotRead = "the suite's file is there but could not be read";

// A size as the console names it.
std::string sizeText(std::uint64_t bytes) {
    if (bytes % read_limits::kMebibyte == 0) return std::to_string(bytes / read_limits::kMebibyte) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// The file's text; `contents` is lent to it and given back unchanged.
std::string serialize(Contents& contents) {
    Value document = Value::object();
    document["values"] = std::move(contents.values);
    document["revisions"] = std::move(contents.revisions);
    // Text that is not valid UTF-8 (an argument typed in a terminal) is stored with replacement
    // characters rather than refused.
    auto text = document.dump(-1, ' ', false, Value::error_handler_t::replace);
    contents.values = std::move(document["values"]);
    contents.revisions = std::move(document["revisions"]);
    return text;
}

// A look at the file before it is read or after it was written, on the monotonic clock.
struct Look {
    std::optional<FileVersion> version;  // absent when there is no file, or it cannot be asked
    std::chrono::nanoseconds before{};   // just before the version was asked
    std::chrono::nanoseconds after{};    // just after
};

Look lookAt(const FileSystem& fileSystem, const std::filesystem::path& file, const MonotonicClock& clock) {
    Look look;
    look.before = clock.elapsed();
    look.version = fileSystem.version(file);
    look.after = clock.elapsed();
    return look;
}

// A write within the tick of the file system's clock that stamped a version may keep that version;
// a whole second is the coarsest tick a local file system keeps. So a version seen at one look is
// read again at a look this long after, when any later write falls in a later tick and changes it:
// what that read finds is what the version holds for good. Only time passed on the monotonic
// clock counts, never the file's own times, which may lie ahead of it (a clock set back, a file
// restored with its times).
constexpr std::chrono::seconds kSettling{2};

// A version of the file as the looks that read it saw it.
struct Seen {
    std::optional<FileVersion> version;
    std::chrono::nanoseconds since{};  // when it was seen first, at the latest
    bool settled = false;              // what the last read found is what it holds
};

// What a read after `look` makes of the version `earlier` saw.
Seen seenAt(const Look& look, const Seen& earlier) {
    if (!look.version || earlier.version != look.version) return {look.version, look.after, false};
    return {look.version, earlier.since, earlier.settled || look.before - earlier.since >= kSettling};
}

// How many objects and arrays `value` nests, itself among them. Walked without recursion: a value
// nested without end would overflow the stack.
std::size_t nestingOf(const Value& value) {
    std::size_t deepest = 0;
    std::vector<std::pair<const Value*, std::size_t>> open;
    if (value.is_structured()) open.emplace_back(&value, 1);
    while (!open.empty()) {
        const auto [container, depth] = open.back();
        open.pop_back();
        deepest = std::max(deepest, depth);
        for (const auto& member : *container) {
            if (member.is_structured()) open.emplace_back(&member, depth + 1);
        }
    }
    return deepest;
}

// The suite's own object and its "values" around every value.
constexpr std::size_t kNestingAroundValues = 2;

std::uint64_t revisionOf(const Contents& contents, const std::string& key) {
    auto it = contents.revisions.find(key);
    return it != contents.revisions.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}

struct KeyState {
    std::uint64_t revision = 0;
    std::optional<Value> value;
    bool operator==(const KeyState&) const = default;
};

KeyState stateOf(const Contents& contents, const std::string& key) {
    KeyState state;
    state.revision = revisionOf(contents, key);
    if (auto it = contents.values.find(key); it != contents.values.end()) state.value = *it;
    return state;
}

struct ObserverEntry {
    ObserverEntry(std::string key, UserDefaults::Observer observer)
        : key(std::move(key)), observer(std::move(observer)) {}

    const std::string key;
    KeyState seen;  // guarded by the suite's observer mutex

    Mutex callMutex;  // held while the observer runs
    UserDefaults::Observer observer GUARDED_BY(callMutex);
    bool active GUARDED_BY(callMutex) = true;
    std::atomic<std::thread::id> callingThread{};

    void deliver(const std::optional<Value>& value) {
        MutexLock lock(callMutex);
        deliverLocked(value);
    }

    void deliverLocked(const std::optional<Value>& value) REQUIRES(callMutex) {
        if (!active) return;
        callingThread.store(std::this_thread::get_id());
        observer(value);
        callingThread.store(std::thread::id{});
    }
};

// The file as a suite object last read or wrote it, and what the keys it read or wrote held then.
struct Noted {
    Seen seen;
    UserDefaults::HeldMark mark = 0;                                  // new with every noting
    std::map<std::string, std::optional<Value>, std::less<>> values;  // absent: the key was missing
};

// One suite file. Shared by the defaults object, its observations and the watcher thread, so
// whichever ends last releases it.
class Suite : public std::enable_shared_from_this<Suite> {
public:
    Suite(FileSystem& fileSystem, const MonotonicClock& clock, std::filesystem::path folder, std::string fileName,
          int lockFd, std::uint64_t largest)
        : fileSystem_(fileSystem),
          clock_(clock),
          folder_(std::move(folder)),
          fileName_(std::move(fileName)),
          file_(folder_ / fileName_),
          lockFile_(folder_ / (fileName_ + ".lock")),
          largest_(largest),
          lockFd_(lockFd) {}

    // Whatever is not a readable suite reads as an empty one. The file is read only when it is
    // not the version last noted or the keys were not noted with it.
    std::vector<std::optional<Value>> values(std::span<const std::string_view> keys) const {
        MutexLock lock(mutex_);
        const Look look = lookAt(fileSystem_, file_, clock_);
        std::vector<std::optional<Value>> found(keys.size());
        if (notedHolds(look, keys)) {
            for (std::size_t i = 0; i < keys.size(); ++i) found[i] = noted_->values.find(keys[i])->second;
            return found;
        }
        auto reading = readSuite(fileSystem_, file_, largest_);
        note(look, reading, keys);
        for (std::size_t i = 0; i < keys.size(); ++i) found[i] = take(reading.contents, keys[i]);
        return found;
    }

    // Re-reads the file under the lock and changes only `keys`, so concurrent writers of other keys
    // lose nothing. A file as it was noted is read only when `change` makes something to write.
    Done write(std::span<const std::string_view> keys, UserDefaults::HeldMark* mark,
               const UserDefaults::MarkedKeysChange& change) {
        bool stored = false;
        Done done;
        {
            MutexLock writeLock(mutex_);  // one flock description serves every thread here
            done = writeLocked(keys, mark ? *mark : 0, change, stored);
            if (mark) *mark = done && noted_ ? noted_->mark : 0;
        }
        if (stored) wakeWatcher();
        return done;
    }

    Done writeLocked(std::span<const std::string_view> keys, UserDefaults::HeldMark mark,
                     const UserDefaults::MarkedKeysChange& change, bool& stored) REQUIRES(mutex_) {
        std::optional<SuiteLock> fileLock;
        lockSuite(fileLock);
        if (!fileLock->locked()) return failed(std::string("the suite's lock: ") + std::strerror(fileLock->error()));
        const Look look = lookAt(fileSystem_, file_, clock_);
        std::optional<Reading> reading;
        std::vector<std::optional<Value>> values(keys.size());
        // Lent, not copied: a value may take megabytes, and this runs every second.
        const bool lent = notedHolds(look, keys);
        const bool asMarked = lent && mark != 0 && mark == noted_->mark;
        if (lent) {
            for (std::size_t i = 0; i < keys.size(); ++i) values[i] = std::move(noted_->values.find(keys[i])->second);
        } else {
            reading = readSuite(fileSystem_, file_, largest_);
            note(look, *reading, keys);
            if (reading->state == FileState::failed) return failed(std::string(kFileNotRead));
            for (std::size_t i = 0; i < keys.size(); ++i) values[i] = take(reading->contents, keys[i]);
        }
        std::vector<bool> held(keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) held[i] = values[i].has_value();
        if (!change(values, asMarked)) {
            if (lent) {
                for (std::size_t i = 0; i < keys.size(); ++i)
                    noted_->values.find(keys[i])->second = std::move(values[i]);
            }
            return {};
        }
        // From here on what was lent is spent: unless the write lands, nothing noted is kept, and the
        // next use of the suite reads it again.
        if (!reading) reading = readSuite(fileSystem_, file_, largest_);
        // A file that is there but cannot be read now must not be replaced by one without its values.
        if (reading->state == FileState::failed) return forgotten(failed(std::string(kFileNotRead)));
        auto& contents = reading->contents;
        bool changed = false;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (!values[i] && !held[i]) continue;
            const std::string key(keys[i]);
            // Nested deeper than is read, the file would read as empty and be moved aside.
            if (values[i] && nestingOf(*values[i]) + kNestingAroundValues > kMostJsonNesting)
                return forgotten(failed("the value of \"" + key + "\" nests deeper than is read of the suite"));
            if (values[i])
                contents.values[key] = std::move(*values[i]);
            else
                contents.values.erase(key);
            contents.revisions[key] = revisionOf(contents, key) + 1;
            changed = true;
        }
        if (!changed) return forgotten({});
        auto text = serialize(contents);
        // A file its own readers would refuse would read as empty and be moved aside, taking every
        // value with it.
        if (text.size() > largest_)
            return forgotten(failed("the suite would be larger than is read of it (" + sizeText(largest_) + ")"));
        // What cannot be read is kept for the user to look at, and the suite starts afresh.
        if (reading->state == FileState::unreadable) {
            if (auto moved = moveAside(fileSystem_, folder_, fileName_); !moved)
                return forgotten(failed("the suite's unreadable file could not be moved aside: " + moved.reason()));
        }
        auto written = fileSystem_.replaceAtomically(file_, text, 0600);
        if (!written) return forgotten(std::move(written));
        noteWritten(lookAt(fileSystem_, file_, clock_), contents, keys);
        stored = true;
        return written;
    }

    // Registers `entry` and returns the value its key holds now.
    std::optional<Value> addObserver(const std::shared_ptr<ObserverEntry>& entry) {
        MutexLock lock(observersMutex_);
        startWatcher();
        // Read under the lock, as the watcher does, so no change is reported twice or missed.
        entry->seen = stateOf(readSuite(fileSystem_, file_, largest_).contents, entry->key);
        entries_.push_back(entry);
        return entry->seen.value;
    }

    void removeObserver(const std::shared_ptr<ObserverEntry>& entry) {
        MutexLock lock(observersMutex_);
        std::erase(entries_, entry);
    }

    // Stops the watcher; after this no observer of the suite is called.
    void shutDown() {
        std::thread watcher;
        {
            MutexLock lock(observersMutex_);
            stopping_ = true;
            watcher = std::move(watcher_);
        }
        wakeWatcher();
        if (!watcher.joinable()) return;
        // Destroyed from an observer: the watcher finishes that call and then ends by itself.
        if (watcher.get_id() == std::this_thread::get_id())
            watcher.detach();
        else
            watcher.join();
    }

private:
    // Whether the file is still the noted one, settled, and holds what was noted of `keys`.
    bool notedHolds(const Look& look, std::span<const std::string_view> keys) const REQUIRES(mutex_) {
        if (!noted_ || !noted_->seen.settled || !look.version || look.version != noted_->seen.version) return false;
        for (auto key : keys) {
            if (!noted_->values.contains(key)) return false;
        }
        return true;
    }

    // Notes what the file read after `look` holds of `keys` and of the keys noted before, so that the
    // next use of any of them needs no reading. A later change of the file changes its version, so
    // nothing newer than the look is ever taken for the version seen then.
    void note(const Look& look, const Reading& reading, std::span<const std::string_view> keys) const REQUIRES(mutex_) {
        if (reading.state == FileState::failed) {
            noted_.reset();
            return;
        }
        noteAs(seenAt(look, noted_ ? noted_->seen : Seen{}), keys, [&](const std::string& key) -> std::optional<Value> {
            auto it = reading.contents.values.find(key);
            return it == reading.contents.values.end() ? std::nullopt : std::optional(*it);
        });
    }

    // The same for the file just written from `contents`, which gives up the values noted. A
    // version seen first now, even one equal to that noted before: this write may be what kept it.
    void noteWritten(const Look& look, Contents& contents, std::span<const std::string_view> keys) REQUIRES(mutex_) {
        noteAs(seenAt(look, Seen{}), keys, [&](const std::string& key) { return take(contents, key); });
    }

    template <class ValueOf>
    void noteAs(const Seen& seen, std::span<const std::string_view> keys, ValueOf valueOf) const REQUIRES(mutex_) {
        if (!seen.version) {
            noted_.reset();
            return;
        }
        std::vector<std::string> noting(keys.begin(), keys.end());
        if (noted_) {
            for (const auto& [key, value] : noted_->values) noting.push_back(key);
        }
        noted_.emplace();
        noted_->seen = seen;
        noted_->mark = ++marks_;
        for (const auto& key : noting) {
            if (!noted_->values.contains(key)) noted_->values.emplace(key, valueOf(key));
        }
    }

    // Takes the lock of the lock file the folder holds now, which is what every process that opens
    // the suite from now on locks: one made anew with its folder since the last write is opened,
    // and so is one replaced while this waited for the lock, which is let go first.
    void lockSuite(std::optional<SuiteLock>& lock) REQUIRES(mutex_) {
        constexpr int kAttempts = 4;
        for (int attempt = 1;; ++attempt) {
            followLockFile();
            lock.emplace(lockFd_.get());
            const auto named = identityAt(lockFile_);
            if (!lock->locked() || attempt == kAttempts || !named || named == identityOf(lockFd_.get())) return;
            lock.reset();
        }
    }

    bool lockFileHolds() const REQUIRES(mutex_) {
        const auto named = identityAt(lockFile_);
        return named && named == identityOf(lockFd_.get());
    }

    // Opens the lock file again where the one held is no longer the one at its path. Never while the
    // one held is locked: every lock is taken under the mutex. Where it cannot be opened (its folder
    // gone, something else in its place) the one held serves until it can.
    void followLockFile() REQUIRES(mutex_) {
        if (lockFileHolds()) return;
        if (auto opened = openLockFile(lockFile_)) lockFd_.reset(opened.value());
    }

    Done forgotten(Done failure) REQUIRES(mutex_) {
        noted_.reset();
        return failure;
    }

    static std::optional<Value> take(Contents& contents, std::string_view key) {
        auto it = contents.values.find(std::string(key));
        if (it == contents.values.end()) return std::nullopt;
        return std::move(*it);
    }

    void startWatcher() REQUIRES(observersMutex_) {
        if (watcher_.joinable() || stopping_) return;
        if (!wakeFd_) {
            int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            if (fd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
            wakeFd_ = std::make_unique<Descriptor>(fd);
        }
        watcher_ = std::thread([self = shared_from_this()] { self->watch(); });
    }

    void wakeWatcher() {
        MutexLock lock(observersMutex_);
        if (!wakeFd_) return;
        std::uint64_t one = 1;
        // A full counter already means "wake up".
        [[maybe_unused]] auto ignored = ::write(wakeFd_->get(), &one, sizeof one);
    }

    // The watch on the folder, and which folder it was when the watch was set up.
    struct FolderWatch {
        int descriptor = -1;  // none while negative
        std::optional<Identity> folder;
    };

    int addWatch(int inotifyFd) const {
        if (inotifyFd < 0) return -1;
        return ::inotify_add_watch(
            inotifyFd, folder_.c_str(),
            IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF);
    }

    // Watches the folder the path names now, where that is not the one watched: a folder moved
    // away keeps its watch, and a folder above it moved away tells the watch nothing. True when the
    // folder is another one than was watched last.
    bool followFolder(int inotifyFd, FolderWatch& watch) const {
        // Asked before the watch is set up: a folder made anew in between is found at the next look.
        const auto folder = identityAt(folder_);
        if (watch.descriptor >= 0 && folder == watch.folder) return false;
        const int descriptor = addWatch(inotifyFd);
        // The same folder keeps its watch descriptor.
        if (watch.descriptor >= 0 && watch.descriptor != descriptor) ::inotify_rm_watch(inotifyFd, watch.descriptor);
        const bool another = folder != watch.folder;
        watch = {descriptor, folder};
        return another;
    }

    struct Events {
        bool watching = true;       // false once the watch is gone
        bool suiteChanged = false;  // an event about the suite file itself, or one that may hide it
    };

    // Reads pending events of the watch `descriptor` (and of one removed before it). Every write of
    // any suite in the folder makes a temporary file and a lock event: only those about this suite's
    // file are worth reading it again for.
    Events drainEvents(int inotifyFd, int descriptor) const {
        alignas(inotify_event) char buffer[4096];
        Events events;
        for (;;) {
            ssize_t n = ::read(inotifyFd, buffer, sizeof buffer);
            if (n <= 0) return events;
            for (ssize_t offset = 0; offset < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                if ((event->mask & IN_IGNORED) && event->wd == descriptor) events.watching = false;
                const bool aboutSuite = event->len > 0 && fileName_ == event->name;
                if (aboutSuite || (event->mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))) {
                    events.suiteChanged = true;
                }
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    void watch() {
        Descriptor inotify(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
        FolderWatch folder;
        followFolder(inotify.get(), folder);
        int wakeFd;
        {
            MutexLock lock(observersMutex_);
            wakeFd = wakeFd_->get();
        }
        for (;;) {
            const bool watching = folder.descriptor >= 0;
            pollfd fds[2] = {{wakeFd, POLLIN, 0}, {watching ? inotify.get() : -1, POLLIN, 0}};
            const int ready = ::poll(fds, 2, watching ? kRecheckWatchingMilliseconds : kRecheckMilliseconds);
            // A write of this process, the recheck when nothing came, or a change of the file.
            bool look = ready <= 0 || !watching;
            if (fds[0].revents & POLLIN) {
                std::uint64_t count;
                [[maybe_unused]] auto ignored = ::read(wakeFd, &count, sizeof count);
                look = true;
            }
            if (fds[1].revents & POLLIN) {
                const Events events = drainEvents(inotify.get(), folder.descriptor);
                if (!events.watching) folder.descriptor = -1;
                look = look || events.suiteChanged;
            }
            // The folder may be back, or be another one.
            if (followFolder(inotify.get(), folder)) {
                look = true;
                MutexLock lock(mutex_);
                followLockFile();
            }
            if (!look) continue;
            if (!reportChanges()) return;
        }
    }

    // Compares the file with what each observer last saw and calls those whose key was written;
    // false once stopping.
    bool reportChanges() {
        std::vector<std::pair<std::shared_ptr<ObserverEntry>, std::optional<Value>>> due;
        {
            MutexLock lock(observersMutex_);
            if (stopping_) return false;
            if (entries_.empty()) return true;
            // The file as last looked at holds what every observer saw: no need to read it.
            const Look look = lookAt(fileSystem_, file_, clock_);
            if (look.version && look.version == watched_.version && watched_.settled) return true;
            watched_ = seenAt(look, watched_);
            const auto contents = readSuite(fileSystem_, file_, largest_).contents;
            for (const auto& entry : entries_) {
                auto current = stateOf(contents, entry->key);
                if (current == entry->seen) continue;
                entry->seen = current;
                due.emplace_back(entry, std::move(current.value));
            }
        }
        for (const auto& [entry, value] : due) entry->deliver(value);
        return true;
    }

    FileSystem& fileSystem_;
    const MonotonicClock& clock_;
    const std::filesystem::path folder_;
    const std::string fileName_;
    const std::filesystem::path file_;
    const std::filesystem::path lockFile_;
    const std::uint64_t largest_;  // the most bytes of the file read, and written
    mutable Mutex mutex_;
    Descriptor lockFd_ GUARDED_BY(mutex_);  // the lock file as last opened
    mutable std::optional<Noted> noted_ GUARDED_BY(mutex_);
    mutable UserDefaults::HeldMark marks_ GUARDED_BY(mutex_) = 0;  // the last mark given

    Mutex observersMutex_;
    std::vector<std::shared_ptr<ObserverEntry>> entries_ GUARDED_BY(observersMutex_);
    std::unique_ptr<Descriptor> wakeFd_ GUARDED_BY(observersMutex_);
    std::thread watcher_ GUARDED_BY(observersMutex_);
    Seen watched_ GUARDED_BY(observersMutex_);  // the file as the watcher last read it
    bool stopping_ GUARDED_BY(observersMutex_) = false;
};

class FileObservation final : public UserDefaults::Observation {
public:
    FileObservation(std::weak_ptr<Suite> suite, std::shared_ptr<ObserverEntry> entry)
        : suite_(std::move(suite)), entry_(std::move(entry)) {}

    ~FileObservation() override {
        if (auto suite = suite_.lock()) suite->removeObserver(entry_);
        if (entry_->callingThread.load() == std::this_thread::get_id()) {
            entry_->callMutex.assumeHeld();  // ended from its own observer, which holds the call lock
            entry_->active = false;
            return;
        }
        MutexLock lock(entry_->callMutex);  // waits for a call under way
        entry_->active = false;
        entry_->observer = nullptr;
    }

private:
    std::weak_ptr<Suite> suite_;
    std::shared_ptr<ObserverEntry> entry_;
};

class FileUserDefaults final : public UserDefaults {
public:
    explicit FileUserDefaults(std::shared_ptr<Suite> suite) : suite_(std::move(suite)) {}
    ~FileUserDefaults() override { suite_->shutDown(); }

    std::optional<Value> value(std::string_view key) const override {
        const std::string_view keys[] = {key};
        return std::move(suite_->values(keys)[0]);
    }
    std::vector<std::optional<Value>> values(std::span<const std::string_view> keys) const override {
        return suite_->values(keys);
    }

protected:
    Done writeKeys(std::span<const std::string_view> keys, HeldMark* mark, const MarkedKeysChange& change) override {
        return suite_->write(keys, mark, change);
    }

    std::unique_ptr<Observation> startObserving(std::string_view key, Observer observer,
                                                InitialValue initial) override {
        auto entry = std::make_shared<ObserverEntry>(std::string(key), std::move(observer));
        if (initial == InitialValue::notReported) {
            suite_->addObserver(entry);
            return std::make_unique<FileObservation>(suite_, entry);
        }
        // The call lock is taken before the watcher can see the observer, so the initial value
        // is reported before any later change.
        MutexLock callLock(entry->callMutex);
        auto current = suite_->addObserver(entry);
        auto observation = std::make_unique<FileObservation>(suite_, entry);
        entry->deliverLocked(current);
        return observation;
    }

private:
    std::shared_ptr<Suite> suite_;
};

bool isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace

Result<std::unique_ptr<UserDefaults>> tryOpenUserDefaults(const Paths& paths, std::string_view suiteName,
                                                          FileSystem& fileSystem, const MonotonicClock& clock,
                                                          std::uint64_t largestFile) {
    if (!isPlainFileName(suiteName)) return failed("\"" + std::string(suiteName) + "\" is not a plain file name");
    auto folder = paths.home() / "Library" / "Preferences";
    if (auto made = fileSystem.createDirectories(folder, 0700); !made) {
        return failed("the folder " + folder.string() + " could not be made: " + made.reason());
    }
    // An existing folder may have been made with a wider mode; the relay may carry a password.
    // Ignored: the suite's own file is the owner's alone whatever the folder's mode.
    (void)fileSystem.setMode(folder, 0700);
    std::string fileName = std::string(suiteName) + ".json";
    // Something other than a file in place of the suite (a named pipe, a folder) reads as an empty
    // suite and is moved aside by the first write; the lock must be a file to be taken at all.
    const std::string lockName = fileName + ".lock";
    auto lock = openLockFile(folder / lockName);
    if (!lock) {
        if (auto moved = moveAside(fileSystem, folder, lockName); !moved) {
            return failed("the lock file " + (folder / lockName).string() + " could not be opened (" + lock.reason() +
                          ") nor moved aside: " + moved.reason());
        }
        lock = openLockFile(folder / lockName);
        if (!lock)
            return failed("the lock file " + (folder / lockName).string() + " could not be opened: " + lock.reason());
    }
    return std::unique_ptr<UserDefaults>(std::make_unique<FileUserDefaults>(
        std::make_shared<Suite>(fileSystem, clock, std::move(folder), std::move(fileName), lock.value(), largestFile)));
}

std::unique_ptr<UserDefaults> openUserDefaults(const Paths& paths, std::string_view suiteName, FileSystem& fileSystem,
                                               const MonotonicClock& clock) {
    auto opened = tryOpenUserDefaults(paths, suiteName, fileSystem, clock);
    return opened ? std::move(opened).value() : nullptr;
}

}  // namespace stillmoor::platform
