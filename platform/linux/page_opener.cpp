/*
 * Writes small HTML files that forward a browser to an address, each created exclusively with mode
 * 0600 in a folder this account owns, and records each with an expiry so it can be deleted later.
 * `write` picks the folder, names the file from a random token and records it under the mutex.
 * `remove`, `pageReached` and `removeExpired` unlink files and drop their records, and the
 * destructor unlinks whatever is left. `opening` reads the same records.
 */
#include "platform/linux/page_opener.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/linux/descriptor.h"
#include "platform/linux/page_guard.h"

namespace stillmoor::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPrivateFolder = "Library/Caches/com.stillmoorhq.blocker";

// A folder of this account's, neither a link nor open to others' writing.
bool isOwnFolder(const fs::path& folder) {
    // lstat does not follow a link, so a symlinked folder fails S_ISDIR. An empty or relative path
    // is refused before any call.
    struct stat about {};
    return !folder.empty() && folder.is_absolute() && ::lstat(folder.c_str(), &about) == 0 && S_ISDIR(about.st_mode) &&
           about.st_uid == ::geteuid() && (about.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The address is ours (digits, letters, ":/."), but written as markup all the same.
std::string escaped(const std::string& text) {
    // Only & < > and the double quote are replaced, e.g. "a&b" becomes "a&amp;b". Both uses below
    // sit inside double-quoted attributes.
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The address appears twice: a zero-delay refresh, and a link in case the refresh does not happen.
std::string forwardingPage(const std::string& address) {
    const auto target = escaped(address);
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"refresh\" content=\"0;url=" +
           target +
           "\">\n"
           "<meta name=\"referrer\" content=\"no-referrer\">\n<title>Stillmoor Blocker</title></head>\n"
           "<body><p><a href=\"" +
           target + "\">Open Stillmoor Blocker</a></p></body></html>\n";
}

bool writeFully(int fd, const std::string& text) {
    std::size_t written = 0;
    // Partial writes advance `written`. EINTR retries, and any other error or a zero-byte write
    // ends in failure.
    while (written < text.size()) {
        const auto n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

PageOpener::PageOpener(const fs::path& runtimeFolder, const Paths& paths, std::chrono::seconds lifetime)
    : runtimeFolder_(runtimeFolder), privateFolder_(paths.home() / kPrivateFolder), lifetime_(lifetime) {}

PageOpener::~PageOpener() {
    MutexLock lock(mutex_);
    for (const auto& written : written_) ::unlink(written.file.c_str());
}

std::optional<fs::path> PageOpener::folder() const {
    if (isOwnFolder(runtimeFolder_)) return runtimeFolder_;
    std::error_code ec;
    // Errors from creating or chmod-ing the folder are ignored; only the isOwnFolder check
    // afterwards decides.
    fs::create_directories(privateFolder_, ec);
    ::chmod(privateFolder_.c_str(), 0700);
    if (isOwnFolder(privateFolder_)) return privateFolder_;
    return std::nullopt;
}

std::optional<fs::path> PageOpener::write(const std::string& address) {
    const auto into = folder();
    const auto name = page_guard::randomToken();
    if (!into || !name) return std::nullopt;
    const auto file = *into / ("stillmoor-settings-" + *name + ".html");
    // O_EXCL fails if the name already exists, and O_NOFOLLOW refuses a link at that name.
    Descriptor out(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid()) return std::nullopt;
    // The mode exactly, whatever the umask left of it.
    const bool written =
        ::fchmod(out.get(), 0600) == 0 && writeFully(out.get(), forwardingPage(address)) && out.close();
    // A file that failed part way is unlinked and never recorded.
    if (!written) {
        ::unlink(file.c_str());
        return std::nullopt;
    }
    MutexLock lock(mutex_);
    // Expiry is counted from the moment of writing, e.g. a 60 s lifetime expires 60 s after this
    // call.
    written_.push_back({file, std::chrono::steady_clock::now() + lifetime_});
    return file;
}

void PageOpener::remove(const fs::path& file) {
    MutexLock lock(mutex_);
    std::erase_if(written_, [&](const Written& written) { return written.file == file; });
    ::unlink(file.c_str());
}

bool PageOpener::opening() const {
    const auto now = std::chrono::steady_clock::now();
    MutexLock lock(mutex_);
    // Records past their expiry but not yet removed do not count.
    return std::any_of(written_.begin(), written_.end(), [&](const Written& written) { return written.expiry > now; });
}

void PageOpener::pageReached() {
    MutexLock lock(mutex_);
    for (const auto& written : written_) ::unlink(written.file.c_str());
    written_.clear();
}

bool PageOpener::removeExpired() {
    const auto now = std::chrono::steady_clock::now();
    MutexLock lock(mutex_);
    std::erase_if(written_, [&](const Written& written) {
        // Records whose expiry is at or before now are unlinked and dropped; true is returned
        // while any remain, so the caller knows to check again.
        if (written.expiry > now) return false;
        ::unlink(written.file.c_str());
        return true;
    });
    return !written_.empty();
}

}  // namespace stillmoor::platform
