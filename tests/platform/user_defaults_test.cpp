#include "platform/user_defaults.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <span>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/bounded_json.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_file_system.h"
#include "platform/read_limits.h"
#include "tests/platform/file_modes.h"
#include "tests/support/poll.h"
#include "tests/support/temp_root.h"
#include "tests/support/watched_folders.h"

extern char** environ;

namespace stillmoor::platform {
namespace {

using Value = UserDefaults::Value;
using namespace std::chrono_literals;

// Collects observer calls and lets the test wait for them with a deadline.
class Recorder {
public:
    UserDefaults::Observer observer() {
        return [this](const std::optional<Value>& value) {
            std::lock_guard lock(mutex_);
            calls_.push_back(value);
            threads_.push_back(std::this_thread::get_id());
            changed_.notify_all();
        };
    }

    bool waitForCalls(std::size_t count, std::chrono::seconds limit = testing::kPatience) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return calls_.size() >= count; });
    }

    std::vector<std::optional<Value>> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    std::vector<std::thread::id> threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<Value>> calls_;
    std::vector<std::thread::id> threads_;
};

pid_t spawnWriter(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), DEFAULTS_WRITER);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, DEFAULTS_WRITER, nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

int exitStatusOf(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(UserDefaults, ValuesOfEveryKindSurviveReopeningInAPrivateFile) {
    testing::TempRoot root;
    const std::vector<std::pair<std::string, Value>> cases = {
        {"text", "Enabled\n"},
        {"count", 42},
        {"zoom", 1.025},
        {"flag", true},
        {"commandArgs", Value::array({"/Applications/Stillmoor Blocker.app", "-status", "Work"})},
        {"safariStats", Value::object({{"example.com", 12.0}, {"news.org", Value::array({1.0, 2.0})}})},
    };
    {
        auto defaults = openUserDefaults(root.paths(), kStandardSuite);
        ASSERT_TRUE(defaults);
        for (const auto& [key, value] : cases) EXPECT_TRUE(defaults->set(key, value)) << key;
    }
    auto defaults = openUserDefaults(root.paths(), kStandardSuite);
    for (const auto& [key, value] : cases) EXPECT_EQ(defaults->value(key), value) << key;
    EXPECT_EQ(defaults->string("text"), "Enabled\n");
    EXPECT_EQ(defaults->string("count"), std::nullopt);
    EXPECT_EQ(defaults->value("missing"), std::nullopt);

    auto folder = root.paths().home() / "Library" / "Preferences";
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder / "com.stillmoorhq.blocker.json"), 0600u);

    auto group = openUserDefaults(root.paths(), kAppGroupSuite);
    EXPECT_EQ(group->value("text"), std::nullopt);

    EXPECT_TRUE(defaults->remove("text"));
    EXPECT_TRUE(defaults->remove("text"));
    EXPECT_EQ(openUserDefaults(root.paths(), kStandardSuite)->value("text"), std::nullopt);
}

TEST(UserDefaults, SuiteNamesThatAreNotPlainFileNamesAreRefused) {
    testing::TempRoot root;
    for (std::string_view name : {"", ".", "..", "../escape", "a/b"})
        EXPECT_EQ(openUserDefaults(root.paths(), name), nullptr) << name;
}

std::filesystem::path preferencesFolder(const testing::TempRoot& root) {
    return root.paths().home() / "Library" / "Preferences";
}

// The agent ended saying only that the defaults could not be opened.
TEST(UserDefaults, ASuiteThatCannotBeOpenedSaysWhyInTheSystemsWords) {
    testing::TempRoot root;
    FailingFileSystem fileSystem;
    const auto folder = preferencesFolder(root);
    const auto lock = folder / "com.stillmoorhq.blocker.json.lock";

    std::filesystem::create_directories(folder.parent_path());
    std::ofstream(folder) << "a file";
    auto opened = tryOpenUserDefaults(root.paths(), kStandardSuite, fileSystem);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.reason(), "the folder " + folder.string() + " could not be made: Not a directory");
    std::filesystem::remove(folder);

    fileSystem.fail(FileOperation::createDirectories, folder, "No space left on device");
    opened = tryOpenUserDefaults(root.paths(), kStandardSuite, fileSystem);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.reason(), "the folder " + folder.string() + " could not be made: No space left on device");
    fileSystem.clearFailures();

    // A folder in the lock file's place, which cannot be moved aside either.
    std::filesystem::create_directories(lock);
    fileSystem.fail(FileOperation::rename, lock, "Read-only file system");
    opened = tryOpenUserDefaults(root.paths(), kStandardSuite, fileSystem);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.reason(), "the lock file " + lock.string() +
                                   " could not be opened (Is a directory) nor moved aside: Read-only file system");
    fileSystem.clearFailures();
    EXPECT_TRUE(tryOpenUserDefaults(root.paths(), kStandardSuite, fileSystem));

    opened = tryOpenUserDefaults(root.paths(), "a/b", fileSystem);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.reason(), "\"a/b\" is not a plain file name");
}

// A named pipe planted as `name` in the suites' folder.
std::filesystem::path plantedPipe(const testing::TempRoot& root, const std::string& name) {
    std::filesystem::create_directories(preferencesFolder(root));
    const auto path = preferencesFolder(root) / name;
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    return path;
}

// Opens the suite, failing the test instead of waiting for ever on a planted named pipe.
std::unique_ptr<UserDefaults> openWithoutWaiting(const testing::TempRoot& root, std::string_view suite,
                                                 const std::filesystem::path& planted) {
    auto opening = std::async(std::launch::async, [&] { return openUserDefaults(root.paths(), suite); });
    if (opening.wait_for(testing::kPatience) != std::future_status::ready) {
        int writer = ::open(planted.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
        ADD_FAILURE() << planted << ": waited on a named pipe";
        return nullptr;
    }
    return opening.get();
}

// Each once ended the agent at start-up (refused, or 600 KB of nested arrays taking its stack) or
// stopped every later write.
TEST(UserDefaults, WhatIsNoSuiteReadsAsEmptyAndTheNextWriteKeepsItAsideAndStartsAfresh) {
    using Plant = std::function<void(const std::filesystem::path&)>;
    auto writeText = [](std::string text) {
        return [text](const std::filesystem::path& file) { std::ofstream(file) << text; };
    };
    const std::vector<std::pair<std::string, Plant>> cases = {
        {"nested without end",
         writeText(R"({"values":{"zoom":)" + std::string(300'000, '[') + std::string(300'000, ']') + "}}")},
        {"not JSON", writeText(R"({"values":{"zoom":)")},
        {"larger than a suite",
         [](const std::filesystem::path& file) {
             std::ofstream(file).close();
             std::filesystem::resize_file(file, read_limits::kUserDefaults + 1);  // sparse: made at once
         }},
        {"a named pipe", [](const std::filesystem::path& file) { EXPECT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"a folder", [](const std::filesystem::path& file) { std::filesystem::create_directory(file); }},
    };
    for (const auto& [name, plant] : cases) {
        SCOPED_TRACE(name);
        testing::TempRoot root;
        const auto folder = preferencesFolder(root);
        const auto file = folder / "com.stillmoorhq.blocker.json";
        std::filesystem::create_directories(folder);
        plant(file);
        const auto planted = std::filesystem::symlink_status(file).type();

        auto defaults = openWithoutWaiting(root, kStandardSuite, file);
        ASSERT_TRUE(defaults);
        EXPECT_EQ(defaults->value("zoom"), std::nullopt);
        ASSERT_TRUE(defaults->set("zoom", 2.0));
        EXPECT_EQ(defaults->value("zoom"), 2.0);
        EXPECT_EQ(openUserDefaults(root.paths(), kStandardSuite)->value("zoom"), 2.0);
        EXPECT_TRUE(std::filesystem::is_regular_file(file));
        const auto aside = folder / "com.stillmoorhq.blocker.json.unreadable-1";
        EXPECT_EQ(std::filesystem::symlink_status(aside).type(), planted);
    }
}

std::string contentsOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A suite grown past what is read of it read as empty, and the next write moved it aside with the
// block list and the counts in it.
TEST(UserDefaults, AWriteThatWouldMakeTheFileLargerThanIsReadOfItIsRefusedAndTheFileKept) {
    testing::TempRoot root;
    // Smaller than a suite's, so that the test reads and writes no hundred mebibytes.
    constexpr std::uint64_t kLargestFile = 64 * 1024;
    auto opened = tryOpenUserDefaults(root.paths(), kAppGroupSuite, realFileSystem(), monotonicClock(), kLargestFile);
    ASSERT_TRUE(opened);
    const auto defaults = std::move(opened).value();
    const auto folder = preferencesFolder(root);
    const auto file = folder / "group.stillmoorhq.blocker-shared-data.json";
    ASSERT_TRUE(defaults->set("blockListInfo", "x"));
    // A text that makes the file exactly as large as is read of it.
    const std::string largest(kLargestFile - (std::filesystem::file_size(file) - 1), 'x');
    ASSERT_TRUE(defaults->set("blockListInfo", largest));
    ASSERT_EQ(std::filesystem::file_size(file), kLargestFile);
    EXPECT_EQ(defaults->string("blockListInfo"), largest);

    const auto kept = contentsOf(file);
    const std::string_view counts[] = {"safariStats"};
    const std::vector<std::pair<std::string, std::function<Done()>>> cases = {
        {"a byte more", [&] { return defaults->set("blockListInfo", largest + "x"); }},
        {"another key", [&] { return defaults->set("paused", "true"); }},
        {"several keys",
         [&] {
             return defaults->updateKeys(counts, [](std::span<std::optional<Value>> values) {
                 values[0] = Value{{"a.example", 2.0}};
                 return true;
             });
         }},
    };
    for (const auto& [name, write] : cases) {
        const auto refused = write();
        EXPECT_FALSE(refused) << name;
        EXPECT_EQ(refused.reason(), "the suite would be larger than is read of it (65536 bytes)") << name;
    }
    EXPECT_TRUE(contentsOf(file) == kept);
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{file.filename(), file.filename().string() + ".lock"}));
    EXPECT_TRUE(defaults->set("blockListInfo", "{}"));
    EXPECT_TRUE(defaults->set("paused", "true"));
    EXPECT_EQ(tryOpenUserDefaults(root.paths(), kAppGroupSuite, realFileSystem(), monotonicClock(), kLargestFile)
                  .value()
                  ->string("blockListInfo"),
              "{}");
}

// A value nested deeper than the suite's reader takes would make the whole file read as empty.
TEST(UserDefaults, AValueNestedDeeperThanIsReadOfTheSuiteIsRefusedAndTheFileKept) {
    testing::TempRoot root;
    auto defaults = openUserDefaults(root.paths(), kAppGroupSuite);
    ASSERT_TRUE(defaults);
    ASSERT_TRUE(defaults->set("paused", "true"));
    const auto file = preferencesFolder(root) / "group.stillmoorhq.blocker-shared-data.json";
    const auto kept = contentsOf(file);
    // Arrays in arrays: the suite's object and its values hold each value in two more.
    auto nested = [](std::size_t arrays) {
        Value value = 1;
        for (std::size_t i = 0; i < arrays; ++i) {
            Value outer = Value::array();
            outer.push_back(std::move(value));
            value = std::move(outer);
        }
        return value;
    };
    const auto refused = defaults->set("deep", nested(kMostJsonNesting - 1));
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.reason(), "the value of \"deep\" nests deeper than is read of the suite");
    EXPECT_TRUE(contentsOf(file) == kept);

    ASSERT_TRUE(defaults->set("deep", nested(kMostJsonNesting - 2)));
    EXPECT_EQ(defaults->value("deep"), nested(kMostJsonNesting - 2));
    EXPECT_EQ(defaults->string("paused"), "true");
}

TEST(UserDefaults, OnlyTheNewestSuitesKeptAsideStay) {
    testing::TempRoot root;
    const auto folder = preferencesFolder(root);
    auto defaults = openUserDefaults(root.paths(), kAppGroupSuite);
    ASSERT_TRUE(defaults);
    const auto file = folder / "group.stillmoorhq.blocker-shared-data.json";
    for (int i = 1; i <= 7; ++i) {
        std::filesystem::remove(file);
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        ASSERT_TRUE(defaults->set("paused", std::to_string(i)));
    }
    for (int i = 1; i <= 7; ++i) {
        const auto aside = folder / ("group.stillmoorhq.blocker-shared-data.json.unreadable-" + std::to_string(i));
        EXPECT_EQ(std::filesystem::exists(aside), i > 2) << aside;
    }
}

// A named pipe in place of the lock once made the agent wait at start-up for ever, then refused.
TEST(UserDefaults, ALockThatIsNoRegularFileIsKeptAsideAndMadeAnew) {
    testing::TempRoot root;
    const auto lock = plantedPipe(root, "com.stillmoorhq.blocker.json.lock");
    auto defaults = openWithoutWaiting(root, kStandardSuite, lock);
    ASSERT_TRUE(defaults);
    EXPECT_TRUE(defaults->set("zoom", 1.5));
    EXPECT_TRUE(std::filesystem::is_regular_file(lock));
    EXPECT_TRUE(std::filesystem::is_fifo(preferencesFolder(root) / "com.stillmoorhq.blocker.json.lock.unreadable-1"));
}

// The Safari extension opens the suite once; a named pipe there then must not cut it off.
TEST(UserDefaults, ASuiteOpenedWhileANamedPipeStoodThereSeesTheWritesThatReplaceIt) {
    testing::TempRoot root;
    const auto file = plantedPipe(root, "group.stillmoorhq.blocker-shared-data.json");
    auto reader = openWithoutWaiting(root, kAppGroupSuite, file);
    ASSERT_TRUE(reader);
    Recorder recorder;
    auto observation = reader->observe("blockListInfo", recorder.observer());

    auto writer = openUserDefaults(root.paths(), kAppGroupSuite);
    ASSERT_TRUE(writer->set("blockListInfo", "{}"));
    EXPECT_EQ(reader->string("blockListInfo"), "{}");
    ASSERT_TRUE(recorder.waitForCalls(1));
    EXPECT_EQ(recorder.calls().back(), Value("{}"));
}

TEST(UserDefaults, FailedWritesAreReportedAndNeverDropStoredValues) {
    testing::TempRoot root;
    FailingFileSystem fileSystem;
    auto defaults = openUserDefaults(root.paths(), kStandardSuite, fileSystem);
    ASSERT_TRUE(defaults->set("zoom", 1.5));
    auto file = root.paths().home() / "Library/Preferences/com.stillmoorhq.blocker.json";

    fileSystem.fail(FileOperation::replaceAtomically, file, "No space left on device");
    const auto full = defaults->set("zoom", 2.0);
    EXPECT_FALSE(full);
    EXPECT_EQ(full.reason(), "No space left on device");
    EXPECT_FALSE(defaults->remove("zoom"));
    fileSystem.clearFailures();
    EXPECT_EQ(defaults->value("zoom"), 1.5);

    // A file that is there but cannot be read is not replaced by one holding only the new key.
    fileSystem.fail(FileOperation::read, file);
    const auto refused = defaults->set("commandArgs", Value::array({"x"}));
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.reason(), "the suite's file is there but could not be read");
    fileSystem.clearFailures();
    EXPECT_EQ(defaults->value("zoom"), 1.5);
    EXPECT_EQ(defaults->value("commandArgs"), std::nullopt);

    fileSystem.fail(FileOperation::createDirectories);
    EXPECT_EQ(openUserDefaults(root.paths(), kAppGroupSuite, fileSystem), nullptr);
}

// The real file system, counting reads and writes of the suite's file.
class CountingFileSystem final : public ForwardingFileSystem {
public:
    using ForwardingFileSystem::ForwardingFileSystem;
    FileRead readBounded(const std::filesystem::path& path, std::uint64_t maxBytes) const override {
        ++reads;
        return ForwardingFileSystem::readBounded(path, maxBytes);
    }
    Done replaceAtomically(const std::filesystem::path& path, std::string_view contents, unsigned mode) override {
        ++writes;
        return ForwardingFileSystem::replaceAtomically(path, contents, mode);
    }
    mutable int reads = 0;
    int writes = 0;
};

// The publication stores its keys every second: read and written whole each time, a suite of
// megabytes kept the disk busy.
TEST(UserDefaults, AnUpdateThatLeavesEveryValueAsItIsNeitherReadsNorWritesTheFile) {
    testing::TempRoot root;
    CountingFileSystem fileSystem;
    FakeMonotonicClock clock;
    auto defaults = openUserDefaults(root.paths(), kAppGroupSuite, fileSystem, clock);
    ASSERT_TRUE(defaults);
    const auto file = preferencesFolder(root) / "group.stillmoorhq.blocker-shared-data.json";
    const std::string_view keys[] = {"paused", "blockListInfo"};
    auto store = [&](std::vector<Value> wanted) {
        return defaults->updateKeys(keys, [&](std::span<std::optional<Value>> values) {
            bool same = true;
            for (std::size_t i = 0; i < values.size(); ++i) same = same && values[i] == wanted[i];
            if (same) return false;
            for (std::size_t i = 0; i < values.size(); ++i) values[i] = wanted[i];
            return true;
        });
    };
    ASSERT_TRUE(store({"false", "{}"}));
    EXPECT_EQ(fileSystem.writes, 1) << "both keys in one write";
    const auto version = realFileSystem().version(file);
    clock.advance(2s);
    fileSystem.reads = 0;
    for (int second = 0; second < 3; ++second) EXPECT_TRUE(store({"false", "{}"}));
    EXPECT_EQ(defaults->string("paused"), "false");
    EXPECT_EQ(fileSystem.reads, 1) << "only the look that settles the version written reads it";
    EXPECT_EQ(fileSystem.writes, 1);
    EXPECT_EQ(realFileSystem().version(file), version);

    ASSERT_TRUE(store({"true", "{}"}));
    EXPECT_EQ(fileSystem.writes, 2);
    EXPECT_EQ(openUserDefaults(root.paths(), kAppGroupSuite)->values(keys),
              (std::vector<std::optional<Value>>{Value("true"), Value("{}")}));
}

// What the suite holds of a key changes only with a write that landed: the next try sees the file
// as it is.
TEST(UserDefaults, AFailedWriteLeavesWhatTheNextWriteSeesAsTheFileHoldsIt) {
    testing::TempRoot root;
    FailingFileSystem fileSystem;
    FakeMonotonicClock clock;
    auto defaults = openUserDefaults(root.paths(), kAppGroupSuite, fileSystem, clock);
    ASSERT_TRUE(defaults->set("paused", "false"));
    const auto file = preferencesFolder(root) / "group.stillmoorhq.blocker-shared-data.json";
    clock.advance(2s);
    EXPECT_EQ(defaults->string("paused"), "false");

    const std::string_view keys[] = {"paused"};
    fileSystem.fail(FileOperation::replaceAtomically, file, "No space left on device");
    for (int second = 0; second < 2; ++second) {
        const auto refused = defaults->updateKeys(keys, [](std::span<std::optional<Value>> values) {
            EXPECT_EQ(values[0], Value("false"));
            values[0] = "true";
            return true;
        });
        EXPECT_EQ(refused.reason(), "No space left on device");
    }
    fileSystem.clearFailures();
    EXPECT_EQ(defaults->string("paused"), "false");
    EXPECT_TRUE(defaults->updateKeys(keys, [](std::span<std::optional<Value>> values) {
        EXPECT_EQ(values[0], Value("false"));
        values[0] = "true";
        return true;
    }));
    EXPECT_EQ(openUserDefaults(root.paths(), kAppGroupSuite)->string("paused"), "true");
}

// A file system whose clock ticks once a second, as some keep it: a write within the second of
// the one before may leave the file's version as it was.
class WholeSecondTimes final : public ForwardingFileSystem {
public:
    std::optional<FileVersion> version(const std::filesystem::path& path) const override {
        auto version = ForwardingFileSystem::version(path);
        constexpr std::int64_t kSecond = 1'000'000'000;
        if (version) {
            version->modified -= version->modified % kSecond;
            version->changed -= version->changed % kSecond;
        }
        return version;
    }
};

TEST(UserDefaults, AWriteByAnotherProgramIsSeenAtTheNextReadEvenWithinTheSameTick) {
    testing::TempRoot root;
    WholeSecondTimes fileSystem;
    FakeMonotonicClock clock;  // as little time passes as the file system's clock shows
    auto defaults = openUserDefaults(root.paths(), kAppGroupSuite, fileSystem, clock);
    const auto file = preferencesFolder(root) / "group.stillmoorhq.blocker-shared-data.json";
    // Each edit is made in place, at the same size, right after what the suite last saw: as a hand
    // edit within the tick of the suite's write, then of its read.
    auto editInPlace = [&](const std::string& from, const std::string& to) {
        auto text = contentsOf(file);
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos);
        std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(static_cast<std::streamoff>(at));
        out << to;
    };
    ASSERT_TRUE(defaults->set("blockCharity", "ab"));
    editInPlace(R"("ab")", R"("cd")");
    clock.advance(1s);
    EXPECT_EQ(defaults->string("blockCharity"), "cd");
    editInPlace(R"("cd")", R"("ef")");
    // Less than two seconds since the version was first seen: not yet taken as settled.
    clock.advance(900ms);
    const std::string_view keys[] = {"blockCharity"};
    EXPECT_TRUE(defaults->updateKeys(keys, [](std::span<std::optional<Value>> values) {
        EXPECT_EQ(values[0], Value("ef"));
        return false;
    }));
}

// A modification time ahead of the clock (a clock set back, a file restored with its times) never
// counted as settled: the suite was read whole at every look for as long as the clock was behind.
TEST(UserDefaults, AFileWhoseTimeIsAheadRestsOnceSettledAndAnEditByHandIsStillSeen) {
    testing::TempRoot root;
    CountingFileSystem fileSystem;
    FakeMonotonicClock clock;
    auto defaults = openUserDefaults(root.paths(), kAppGroupSuite, fileSystem, clock);
    const auto file = preferencesFolder(root) / "group.stillmoorhq.blocker-shared-data.json";
    ASSERT_TRUE(defaults->set("blockListInfo", "ab"));
    const auto ahead = std::filesystem::file_time_type::clock::now() + 1h;
    std::filesystem::last_write_time(file, ahead);
    Recorder recorder;
    auto watching = openUserDefaults(root.paths(), kAppGroupSuite, realFileSystem(), clock);
    auto observation = watching->observe("blockListInfo", recorder.observer());

    const std::string_view keys[] = {"blockListInfo"};
    auto unchanged = [](std::span<std::optional<Value>> values) {
        EXPECT_EQ(values[0], Value("ab"));
        return false;
    };
    // Each look after the time set ahead, as the publication's every second, and whether it reads
    // the file: the version is settled by a read two seconds after it was first seen.
    const std::pair<std::chrono::milliseconds, int> looks[] = {
        {0ms, 1}, {1000ms, 1}, {999ms, 1}, {1ms, 1}, {1000ms, 0}, {1000ms, 0}, {60000ms, 0},
    };
    int look = 0;
    for (const auto& [after, reads] : looks) {
        clock.advance(after);
        fileSystem.reads = 0;
        EXPECT_TRUE(defaults->updateKeys(keys, unchanged)) << look;
        EXPECT_EQ(fileSystem.reads, reads) << look++;
    }
    fileSystem.reads = 0;
    EXPECT_EQ(defaults->string("blockListInfo"), "ab");
    EXPECT_EQ(fileSystem.reads, 0);

    // Edited in place by hand and given its time ahead back: only its change time tells.
    {
        std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
        const auto text = contentsOf(file);
        out.seekp(static_cast<std::streamoff>(text.find(R"("ab")")));
        out << R"("cd")";
    }
    std::filesystem::last_write_time(file, ahead);
    EXPECT_EQ(defaults->string("blockListInfo"), "cd");
    ASSERT_TRUE(recorder.waitForCalls(1));
    EXPECT_EQ(recorder.calls().back(), Value("cd"));
}

TEST(UserDefaults, ObserverHearsEveryWriteOfItsKeyInThisProcess) {
    testing::TempRoot root;
    auto defaults = openUserDefaults(root.paths(), kStandardSuite);
    Recorder recorder;
    auto observation = defaults->observe("commandReturnArgs", recorder.observer());

    // Each write is awaited before the next, so none is merged with another.
    EXPECT_TRUE(defaults->set("commandReturnArgs", "Enabled\n"));
    ASSERT_TRUE(recorder.waitForCalls(1));
    EXPECT_TRUE(defaults->set("commandArgs", Value::array({"x", "-status", "Work"})));
    EXPECT_TRUE(defaults->set("commandReturnArgs", "Enabled\n"));  // an equal reply is still a new reply
    ASSERT_TRUE(recorder.waitForCalls(2));
    EXPECT_TRUE(defaults->remove("commandReturnArgs"));
    ASSERT_TRUE(recorder.waitForCalls(3));

    EXPECT_EQ(recorder.calls(),
              (std::vector<std::optional<Value>>{Value("Enabled\n"), Value("Enabled\n"), std::nullopt}));
    EXPECT_NE(recorder.threads().front(), std::this_thread::get_id());
}

TEST(UserDefaults, InitialValueIsReportedAtOnceOnTheCallingThread) {
    testing::TempRoot root;
    auto defaults = openUserDefaults(root.paths(), kStandardSuite);
    EXPECT_TRUE(defaults->set("commandArgs", Value::array({"x", "-pause", "SMMsgHost"})));

    Recorder present;
    Recorder missing;
    auto first = defaults->observe("commandArgs", present.observer(), UserDefaults::InitialValue::reported);
    auto second = defaults->observe("other", missing.observer(), UserDefaults::InitialValue::reported);

    ASSERT_EQ(present.calls().size(), 1u);
    EXPECT_EQ(present.calls()[0], Value::array({"x", "-pause", "SMMsgHost"}));
    EXPECT_EQ(present.threads()[0], std::this_thread::get_id());
    EXPECT_EQ(missing.calls(), std::vector<std::optional<Value>>{std::nullopt});

    // The value already reported is not reported again; the next write is.
    EXPECT_TRUE(defaults->remove("commandArgs"));
    ASSERT_TRUE(present.waitForCalls(2));
    EXPECT_EQ(present.calls()[1], std::nullopt);
}

TEST(UserDefaults, ObservationEndedFromItsOwnObserverIsNotCalledAgain) {
    testing::TempRoot root;
    auto defaults = openUserDefaults(root.paths(), kStandardSuite);
    std::mutex mutex;
    std::unique_ptr<UserDefaults::Observation> selfEnding;
    int selfEndingCalls = 0;
    Recorder witness;
    {
        std::lock_guard lock(mutex);
        selfEnding = defaults->observe("key", [&](const std::optional<Value>&) {
            std::lock_guard inner(mutex);
            ++selfEndingCalls;
            selfEnding.reset();
        });
    }
    auto witnessing = defaults->observe("key", witness.observer());

    EXPECT_TRUE(defaults->set("key", 1));
    ASSERT_TRUE(witness.waitForCalls(1));
    EXPECT_TRUE(defaults->set("key", 2));
    ASSERT_TRUE(witness.waitForCalls(2));
    std::lock_guard lock(mutex);
    EXPECT_EQ(selfEndingCalls, 1);
    EXPECT_EQ(selfEnding, nullptr);
}

TEST(UserDefaults, DefaultsMayEndBeforeTheirObservations) {
    testing::TempRoot root;
    auto defaults = openUserDefaults(root.paths(), kStandardSuite);
    Recorder recorder;
    auto observation = defaults->observe("key", recorder.observer());
    EXPECT_TRUE(defaults->set("key", "value"));
    ASSERT_TRUE(recorder.waitForCalls(1));
    defaults.reset();
    observation.reset();
    EXPECT_EQ(recorder.calls().size(), 1u);
}

TEST(UserDefaults, WriteByAnotherProcessReachesReaderAndObserverWithinTwoSeconds) {
    testing::TempRoot root;
    auto defaults = openUserDefaults(root.paths(), kStandardSuite);
    Recorder recorder;
    auto observation = defaults->observe("commandArgs", recorder.observer());

    const Value command = Value::array({"/Applications/Stillmoor Blocker.app", "-status", "Work"});
    pid_t writer =
        spawnWriter({root.path().string(), "tester", std::string(kStandardSuite), "commandArgs", command.dump()});
    ASSERT_GT(writer, 0);
    EXPECT_EQ(exitStatusOf(writer), 0);

    ASSERT_TRUE(recorder.waitForCalls(1));
    EXPECT_EQ(recorder.calls().back(), command);
    EXPECT_EQ(defaults->value("commandArgs"), command);
}

// The suites' folder, or the one above it, moved away and made anew: the watch on the old folder
// hears of that once or not at all, and the lock file opened there is no longer the one the
// suite's other users lock. The look after it watches the new folder, and a write locks its lock
// file.
TEST(UserDefaults, AFolderMadeAnewIsWatchedAndItsLockFileLockedAfterItAsByEveryOtherUser) {
    for (const std::string replaced : {"Library", "Library/Preferences"}) {
        SCOPED_TRACE(replaced);
        testing::TempRoot root;
        auto defaults = openUserDefaults(root.paths(), kStandardSuite);
        ASSERT_TRUE(defaults);
        Recorder recorder;
        auto observation = defaults->observe("commandArgs", recorder.observer());
        ASSERT_TRUE(defaults->set("commandArgs", 1));
        ASSERT_TRUE(recorder.waitForCalls(1));
        const auto folder = preferencesFolder(root);
        const auto before = testing::inodeOf(folder);
        // Kept, so that no new folder takes its inode.
        const auto moved = root.paths().home() / replaced;
        std::filesystem::rename(moved, moved.string() + ".old");
        std::filesystem::create_directories(folder);
        const auto after = testing::inodeOf(folder);

        ASSERT_TRUE(testing::pollUntil([&] { return testing::watchesOnly(::getpid(), after, before); }));
        // Another process's write, as a suite object opened now makes it, is heard through the watch
        // (after the key's absence from the new folder, where that was looked at first).
        auto other = openUserDefaults(root.paths(), kStandardSuite);
        ASSERT_TRUE(other->set("commandArgs", 2));
        EXPECT_TRUE(testing::pollUntil([&] { return recorder.calls().back() == Value(2); }));

        // While a write holds the suite's lock, the lock file the folder holds now cannot be locked.
        const int probe = ::open((folder / "com.stillmoorhq.blocker.json.lock").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(probe, 0);
        bool excluded = false;
        EXPECT_TRUE(defaults->update("probe", [&](const std::optional<Value>&) {
            excluded = ::flock(probe, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
            return Value(true);
        }));
        ::close(probe);
        EXPECT_TRUE(excluded);
        EXPECT_EQ(other->value("probe"), Value(true));
    }
}

TEST(UserDefaults, ConcurrentWritersOfOtherKeysLoseNothing) {
    testing::TempRoot root;
    constexpr int kWrites = 40;
    auto shared = openUserDefaults(root.paths(), kAppGroupSuite);
    std::vector<pid_t> writers;
    for (std::string key : {"c", "d"})
        writers.push_back(spawnWriter(
            {root.path().string(), "tester", std::string(kAppGroupSuite), key, "--count", std::to_string(kWrites)}));
    std::vector<std::thread> threads;
    for (std::string key : {"a", "b"})
        threads.emplace_back([&, key] {
            for (int i = 1; i <= kWrites; ++i) EXPECT_TRUE(shared->set(key, i));
        });
    for (auto& thread : threads) thread.join();
    for (pid_t writer : writers) EXPECT_EQ(exitStatusOf(writer), 0);

    for (std::string key : {"a", "b", "c", "d"}) EXPECT_EQ(shared->value(key), kWrites) << key;
}

}  // namespace
}  // namespace stillmoor::platform
