#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/mutex.h"
#include "shared/settings.h"

namespace stillmoor::storage {

// The renames of blocks that the settings page's saves stored, oldest first, so that a save made to
// a block under a name it has left since is told where the block went. Only the newest are kept:
// past kMostRenames, or past kMostBytes of names, the oldest are forgotten, and a save made to a
// block whose rename was forgotten is told as one made to a block deleted. Any thread: locked on
// its own.
class StoredRenames {
public:
    static constexpr std::size_t kMostRenames = 64;
    static constexpr std::size_t kMostBytes = 64 * 1024;

    // `after` was stored over `before`, renaming by `standing` (the new name and the old, each a
    // rename that stands between the two). A rename kept from a name either document holds is
    // forgotten first: the name is another block's now.
    void stored(const shared::Settings& before, const shared::Settings& after,
                const std::map<std::string, std::string, std::less<>>& standing);

    // The name by which `current` holds the block that was stored under `name`, following the
    // renames kept one after another; none where `current` holds `name`, no rename from it is
    // kept, or the block renamed is gone since.
    std::optional<std::string> renamedTo(std::string_view name, const shared::Settings& current) const;

private:
    struct Rename {
        std::string from;
        std::string to;
    };

    mutable platform::Mutex mutex_;
    std::deque<Rename> renames_ GUARDED_BY(mutex_);
    std::size_t bytes_ GUARDED_BY(mutex_) = 0;  // of the names in renames_
};

}  // namespace stillmoor::storage
