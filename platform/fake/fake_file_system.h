/*
 * Two file systems for tests build on each other. ForwardingFileSystem sends every FileSystem call
 * to one target, by default the real file system, so a subclass overrides only what it changes.
 * FailingFileSystem is such a subclass: the test scripts failures by FileOperation and path, and
 * each override checks them before forwarding. FileOperation names the operations that can be
 * scripted. read stands for readBounded, and takesNoNewFiles has no value, so it always forwards.
 */
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/mutex.h"

namespace stillmoor::platform {

// Passes every call on to another file system; a test derives from it and overrides only the
// calls it cares about.
class ForwardingFileSystem : public FileSystem {
public:
    // Holds a reference, not a copy, so the target must outlive this object.
    explicit ForwardingFileSystem(FileSystem& target = realFileSystem()) : target_(target) {}

    CreateResult createExclusive(const std::filesystem::path& path, unsigned mode,
                                 std::string_view contents = {}) override {
        return target_.createExclusive(path, mode, contents);
    }
    Done replaceAtomically(const std::filesystem::path& path, std::string_view contents, unsigned mode) override {
        return target_.replaceAtomically(path, contents, mode);
    }
    FileRead readBounded(const std::filesystem::path& path, std::uint64_t maxBytes) const override {
        return target_.readBounded(path, maxBytes);
    }
    Done setMode(const std::filesystem::path& path, unsigned mode) override { return target_.setMode(path, mode); }
    Done createDirectories(const std::filesystem::path& path, unsigned mode) override {
        return target_.createDirectories(path, mode);
    }
    CreateResult createFolder(const std::filesystem::path& path, unsigned mode) override {
        return target_.createFolder(path, mode);
    }
    [[nodiscard]] std::optional<std::filesystem::path> createTemporaryFolder(const std::filesystem::path& parent,
                                                                             std::string_view prefix) override {
        return target_.createTemporaryFolder(parent, prefix);
    }
    Done rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        return target_.rename(from, to);
    }
    Done renameRegularFile(const std::filesystem::path& from, const std::filesystem::path& to) override {
        return target_.renameRegularFile(from, to);
    }
    Done linkRegularFile(const std::filesystem::path& from, const std::filesystem::path& to) override {
        return target_.linkRegularFile(from, to);
    }
    Done replaceWithRegularFile(const std::filesystem::path& from, const std::filesystem::path& to) override {
        return target_.replaceWithRegularFile(from, to);
    }
    Done syncFolder(const std::filesystem::path& folder) override { return target_.syncFolder(folder); }
    // remove and removeRegularFile forward separately, so FailingFileSystem can script each on its
    // own.
    Done remove(const std::filesystem::path& path) override { return target_.remove(path); }
    Done removeRegularFile(const std::filesystem::path& path) override { return target_.removeRegularFile(path); }
    std::optional<bool> byteLocked(const std::filesystem::path& path, std::uint64_t offset) const override {
        return target_.byteLocked(path, offset);
    }
    bool exists(const std::filesystem::path& path) const override { return target_.exists(path); }
    bool isDirectory(const std::filesystem::path& path) const override { return target_.isDirectory(path); }
    // takesNoNewFiles is forwarded here and not overridden in FailingFileSystem, so no scripted
    // failure reaches it.
    bool takesNoNewFiles(const std::filesystem::path& folder) const override { return target_.takesNoNewFiles(folder); }
    // Metadata queries forward unchanged; any absent value here comes from the target.
    std::optional<std::uint64_t> size(const std::filesystem::path& path) const override { return target_.size(path); }
    std::optional<Date> modificationTime(const std::filesystem::path& path) const override {
        return target_.modificationTime(path);
    }
    std::optional<Date> statusChangeTime(const std::filesystem::path& path) const override {
        return target_.statusChangeTime(path);
    }
    std::optional<FileOwnership> ownership(const std::filesystem::path& path) const override {
        return target_.ownership(path);
    }
    std::optional<FileIdentity> identity(const std::filesystem::path& path) const override {
        return target_.identity(path);
    }
    std::optional<FileVersion> version(const std::filesystem::path& path) const override {
        return target_.version(path);
    }
    std::optional<FileKind> kind(const std::filesystem::path& path) const override { return target_.kind(path); }
    std::optional<std::vector<std::string>> list(const std::filesystem::path& folder) const override {
        return target_.list(folder);
    }

private:
    // Being a reference, it cannot be reseated, so the class has no copy assignment.
    FileSystem& target_;
};

// One value per operation that can be scripted; it is given to fail and matched by failure. Each
// override checks its own value, so the names need not match the method names one to one.
enum class FileOperation {
    createExclusive,
    replaceAtomically,
    // Matched by readBounded.
    read,
    setMode,
    rename,
    renameRegularFile,
    linkRegularFile,
    replaceWithRegularFile,
    syncFolder,
    createDirectories,
    createFolder,
    createTemporaryFolder,
    remove,
    removeRegularFile,
    byteLocked,
    // exists and isDirectory answer false when they fail, since a bool has no absent value.
    exists,
    isDirectory,
    size,
    modificationTime,
    statusChangeTime,
    ownership,
    identity,
    version,
    kind,
    list,
};

// The real file system, except for the operations the test makes fail: a failing call touches
// nothing and answers as the real one answers a failure (false, absent, empty, `failed`).
class FailingFileSystem final : public ForwardingFileSystem {
public:
    using ForwardingFileSystem::ForwardingFileSystem;

    // The reason a failing call gives unless the test names another.
    static constexpr std::string_view kScriptedFailure = "the test makes it fail";
    // Makes `operation` fail on `path`, or on every path when `path` is empty; a call that tells why
    // it failed gives `reason`.
    void fail(FileOperation operation, std::filesystem::path path = {},
              std::string reason = std::string(kScriptedFailure));
    // Removes every scripted failure; calls made after it forward again.
    void clearFailures();

    // Overrides that return a CreateResult or an optional give no reason; the others pass on the
    // scripted one.
    CreateResult createExclusive(const std::filesystem::path& path, unsigned mode,
                                 std::string_view contents = {}) override;
    Done replaceAtomically(const std::filesystem::path& path, std::string_view contents, unsigned mode) override;
    // Checked against FileOperation::read; a failing read returns no bytes and gives the scripted
    // reason.
    FileRead readBounded(const std::filesystem::path& path, std::uint64_t maxBytes) const override;
    Done setMode(const std::filesystem::path& path, unsigned mode) override;
    Done createDirectories(const std::filesystem::path& path, unsigned mode) override;
    // Answers CreateResult::failed when scripted, the same value createExclusive gives.
    CreateResult createFolder(const std::filesystem::path& path, unsigned mode) override;
    // Fails for the parent folder's path.
    [[nodiscard]] std::optional<std::filesystem::path> createTemporaryFolder(const std::filesystem::path& parent,
                                                                             std::string_view prefix) override;
    // Fails for the path moved.
    Done rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
    // Fails for the path moved.
    Done renameRegularFile(const std::filesystem::path& from, const std::filesystem::path& to) override;
    // Fails for the path linked.
    Done linkRegularFile(const std::filesystem::path& from, const std::filesystem::path& to) override;
    // Fails for the path moved.
    Done replaceWithRegularFile(const std::filesystem::path& from, const std::filesystem::path& to) override;
    Done syncFolder(const std::filesystem::path& folder) override;
    Done remove(const std::filesystem::path& path) override;
    Done removeRegularFile(const std::filesystem::path& path) override;
    std::optional<bool> byteLocked(const std::filesystem::path& path, std::uint64_t offset) const override;
    // A failing exists makes a present file look absent, which lets a test hide one path.
    bool exists(const std::filesystem::path& path) const override;
    bool isDirectory(const std::filesystem::path& path) const override;
    // The metadata queries from here on answer absent when their operation fails.
    std::optional<std::uint64_t> size(const std::filesystem::path& path) const override;
    std::optional<Date> modificationTime(const std::filesystem::path& path) const override;
    std::optional<Date> statusChangeTime(const std::filesystem::path& path) const override;
    std::optional<FileOwnership> ownership(const std::filesystem::path& path) const override;
    std::optional<FileIdentity> identity(const std::filesystem::path& path) const override;
    std::optional<FileVersion> version(const std::filesystem::path& path) const override;
    std::optional<FileKind> kind(const std::filesystem::path& path) const override;
    // A failing list gives an absent listing for that folder only, or for every folder when
    // scripted with an empty path.
    std::optional<std::vector<std::string>> list(const std::filesystem::path& folder) const override;

private:
    // Serves calls whose failed result carries no reason, so only whether a failure matches
    // counts.
    bool fails(FileOperation operation, const std::filesystem::path& path) const {
        return failure(operation, path).has_value();
    }
    // The reason `operation` fails on `path`; absent when it does not.
    std::optional<std::string> failure(FileOperation operation, const std::filesystem::path& path) const;

    // One scripted failure; an empty path matches every path for that operation.
    struct Failure {
        FileOperation operation;
        std::filesystem::path path;
        std::string reason;
    };
    // Guards only failures_; it is mutable so const queries can lock it.
    mutable Mutex mutex_;
    // Kept in the order of the fail calls; the first match decides the reason.
    std::vector<Failure> failures_ GUARDED_BY(mutex_);
};

}  // namespace stillmoor::platform
