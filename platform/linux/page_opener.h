#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/mutex.h"
#include "platform/paths.h"

namespace stillmoor::platform {

// The files through which a browser is sent to the page: each readable by the user alone, in a
// folder of the user's own, forwarding to the page's address with its token. An opener is given
// the file's path, never the address. Each file goes once the page has been asked for with the
// token, or when its time is up, or with the opener. While a file waits for its browser, an
// opening is under way.
class PageOpener {
public:
    // Files go into `runtimeFolder` when it is a folder of this account's (not a link), else into
    // a private folder in the home of `paths`.
    PageOpener(const std::filesystem::path& runtimeFolder, const Paths& paths, std::chrono::seconds lifetime);
    ~PageOpener();
    PageOpener(const PageOpener&) = delete;
    PageOpener& operator=(const PageOpener&) = delete;

    // A new file forwarding to `address`; absent when none could be written.
    std::optional<std::filesystem::path> write(const std::string& address);
    void remove(const std::filesystem::path& file);
    // Whether a file written waits for a browser to find the page through it.
    bool opening() const;
    // A request carried the token: a browser has found the page.
    void pageReached();
    // Whether any file is left to expire.
    bool removeExpired();

private:
    struct Written {
        std::filesystem::path file;
        std::chrono::steady_clock::time_point expiry;
    };
    std::optional<std::filesystem::path> folder() const;

    // Constant after construction.
    const std::filesystem::path runtimeFolder_;
    const std::filesystem::path privateFolder_;
    const std::chrono::seconds lifetime_;

    mutable Mutex mutex_;
    std::vector<Written> written_ GUARDED_BY(mutex_);
};

}  // namespace stillmoor::platform
