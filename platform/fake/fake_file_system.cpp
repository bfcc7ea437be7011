/*
 * Each FailingFileSystem override first asks failure whether a scripted failure matches its
 * operation and path. If one matches, it answers as a failed call without touching the target;
 * otherwise it forwards to ForwardingFileSystem. Calls whose results carry a reason return the
 * scripted one, while the others use fails, which only tells whether a failure matched. The mutex
 * guards only the failure list, so forwarded calls run without it.
 */
#include "platform/fake/fake_file_system.h"

namespace stillmoor::platform {

void FailingFileSystem::fail(FileOperation operation, std::filesystem::path path, std::string reason) {
    MutexLock lock(mutex_);
    // Failures are kept in the order they were added, and clearFailures is the only way to remove
    // them.
    failures_.push_back({operation, std::move(path), std::move(reason)});
}

void FailingFileSystem::clearFailures() {
    MutexLock lock(mutex_);
    // Calls already answered as failed stay failed; only later calls go through again.
    failures_.clear();
}

std::optional<std::string> FailingFileSystem::failure(FileOperation operation,
                                                      const std::filesystem::path& path) const {
    MutexLock lock(mutex_);
    // The first matching entry wins: after fail(read) and then fail(read, "/a", "x"), a read of /a
    // gives kScriptedFailure, not x. An entry with an empty path matches every path.
    for (const auto& failure : failures_)
        if (failure.operation == operation && (failure.path.empty() || failure.path == path)) return failure.reason;
    // No match means the call goes through to the target.
    return std::nullopt;
}

CreateResult FailingFileSystem::createExclusive(const std::filesystem::path& path, unsigned mode,
                                                std::string_view contents) {
    // CreateResult carries no reason, so only whether a failure matches counts.
    if (fails(FileOperation::createExclusive, path)) return CreateResult::failed;
    return ForwardingFileSystem::createExclusive(path, mode, contents);
}

Done FailingFileSystem::replaceAtomically(const std::filesystem::path& path, std::string_view contents, unsigned mode) {
    // The reason given to fail becomes the reason of the failed Done.
    if (auto reason = failure(FileOperation::replaceAtomically, path)) return failed(std::move(*reason));
    return ForwardingFileSystem::replaceAtomically(path, contents, mode);
}

FileRead FailingFileSystem::readBounded(const std::filesystem::path& path, std::uint64_t maxBytes) const {
    if (auto reason = failure(FileOperation::read, path))
        return {std::nullopt, ReadFailure::failed, std::move(*reason)};
    return ForwardingFileSystem::readBounded(path, maxBytes);
}

Done FailingFileSystem::setMode(const std::filesystem::path& path, unsigned mode) {
    if (auto reason = failure(FileOperation::setMode, path)) return failed(std::move(*reason));
    return ForwardingFileSystem::setMode(path, mode);
}

Done FailingFileSystem::createDirectories(const std::filesystem::path& path, unsigned mode) {
    // Matched on the full path given, not on each parent folder along it.
    if (auto reason = failure(FileOperation::createDirectories, path)) return failed(std::move(*reason));
    return ForwardingFileSystem::createDirectories(path, mode);
}

CreateResult FailingFileSystem::createFolder(const std::filesystem::path& path, unsigned mode) {
    if (fails(FileOperation::createFolder, path)) return CreateResult::failed;
    return ForwardingFileSystem::createFolder(path, mode);
}

std::optional<std::filesystem::path> FailingFileSystem::createTemporaryFolder(const std::filesystem::path& parent,
                                                                              std::string_view prefix) {
    // Matched on the parent; the prefix is not looked at.
    if (fails(FileOperation::createTemporaryFolder, parent)) return std::nullopt;
    return ForwardingFileSystem::createTemporaryFolder(parent, prefix);
}

Done FailingFileSystem::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Only `from` is matched, so a failure scripted for `to` never fires here.
    if (auto reason = failure(FileOperation::rename, from)) return failed(std::move(*reason));
    return ForwardingFileSystem::rename(from, to);
}

Done FailingFileSystem::renameRegularFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    // renameRegularFile has its own FileOperation, so fail(rename) does not affect it.
    if (auto reason = failure(FileOperation::renameRegularFile, from)) return failed(std::move(*reason));
    return ForwardingFileSystem::renameRegularFile(from, to);
}

Done FailingFileSystem::linkRegularFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    // As with the renames, the source path is the one matched.
    if (auto reason = failure(FileOperation::linkRegularFile, from)) return failed(std::move(*reason));
    return ForwardingFileSystem::linkRegularFile(from, to);
}

Done FailingFileSystem::replaceWithRegularFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (auto reason = failure(FileOperation::replaceWithRegularFile, from)) return failed(std::move(*reason));
    return ForwardingFileSystem::replaceWithRegularFile(from, to);
}

Done FailingFileSystem::syncFolder(const std::filesystem::path& folder) {
    if (auto reason = failure(FileOperation::syncFolder, folder)) return failed(std::move(*reason));
    return ForwardingFileSystem::syncFolder(folder);
}

Done FailingFileSystem::remove(const std::filesystem::path& path) {
    if (auto reason = failure(FileOperation::remove, path)) return failed(std::move(*reason));
    return ForwardingFileSystem::remove(path);
}

Done FailingFileSystem::removeRegularFile(const std::filesystem::path& path) {
    // remove and removeRegularFile are separate operations, so failing one leaves the other
    // working.
    if (auto reason = failure(FileOperation::removeRegularFile, path)) return failed(std::move(*reason));
    return ForwardingFileSystem::removeRegularFile(path);
}

std::optional<bool> FailingFileSystem::byteLocked(const std::filesystem::path& path, std::uint64_t offset) const {
    // A failing lock query answers absent, not false, so the caller learns neither locked nor
    // unlocked.
    if (fails(FileOperation::byteLocked, path)) return std::nullopt;
    return ForwardingFileSystem::byteLocked(path, offset);
}

bool FailingFileSystem::exists(const std::filesystem::path& path) const {
    // A failing check reports false without asking the target, so the path looks absent even if it
    // exists.
    return !fails(FileOperation::exists, path) && ForwardingFileSystem::exists(path);
}

bool FailingFileSystem::isDirectory(const std::filesystem::path& path) const {
    // Likewise, a failing isDirectory reads as not a directory.
    return !fails(FileOperation::isDirectory, path) && ForwardingFileSystem::isDirectory(path);
}

std::optional<std::uint64_t> FailingFileSystem::size(const std::filesystem::path& path) const {
    // The metadata queries from here on all answer absent when they fail.
    if (fails(FileOperation::size, path)) return std::nullopt;
    return ForwardingFileSystem::size(path);
}

std::optional<Date> FailingFileSystem::modificationTime(const std::filesystem::path& path) const {
    if (fails(FileOperation::modificationTime, path)) return std::nullopt;
    return ForwardingFileSystem::modificationTime(path);
}

std::optional<Date> FailingFileSystem::statusChangeTime(const std::filesystem::path& path) const {
    if (fails(FileOperation::statusChangeTime, path)) return std::nullopt;
    return ForwardingFileSystem::statusChangeTime(path);
}

std::optional<FileOwnership> FailingFileSystem::ownership(const std::filesystem::path& path) const {
    if (fails(FileOperation::ownership, path)) return std::nullopt;
    return ForwardingFileSystem::ownership(path);
}

std::optional<FileIdentity> FailingFileSystem::identity(const std::filesystem::path& path) const {
    if (fails(FileOperation::identity, path)) return std::nullopt;
    return ForwardingFileSystem::identity(path);
}

std::optional<FileVersion> FailingFileSystem::version(const std::filesystem::path& path) const {
    if (fails(FileOperation::version, path)) return std::nullopt;
    return ForwardingFileSystem::version(path);
}

std::optional<FileKind> FailingFileSystem::kind(const std::filesystem::path& path) const {
    if (fails(FileOperation::kind, path)) return std::nullopt;
    return ForwardingFileSystem::kind(path);
}

std::optional<std::vector<std::string>> FailingFileSystem::list(const std::filesystem::path& folder) const {
    if (fails(FileOperation::list, folder)) return std::nullopt;
    // A failing list answers absent rather than with an empty listing.
    return ForwardingFileSystem::list(folder);
}

}  // namespace stillmoor::platform
