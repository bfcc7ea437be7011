#pragma once

#include <functional>
#include <memory>

#include "platform/mutex.h"
#include "shared/database.h"

namespace stillmoor::storage {

// One of the agent's connections as every thread reaches it. A thread takes the connection (load)
// and keeps what it took for as long as it uses it; while it does, the connection is not let go of.
// Opening the file again swaps the connection in one step, and only while nobody else holds it, so
// no thread ever finds an open file absent and none loses its connection halfway. Null stands for
// an absent connection.
class DatabaseHandle {
public:
    using Connection = std::shared_ptr<shared::Database>;

    Connection load() const;
    // Sets the connection whoever holds the one before: one opened at start-up, or none once the
    // connections are let go of on purpose.
    void store(Connection connection);

    // Hands the connection to `replace` while nothing but this handle holds it, nobody being able to
    // take it meanwhile: `replace` may let go of it and put another (or none) in its place, and says
    // whether it did. False, without calling `replace`, while another holder is left.
    bool replaceUnlessHeld(const std::function<bool(Connection&)>& replace);

    // Whether the connection is kept only until it can be replaced: its file or log is no longer the
    // one at the path, so what is written through it may be lost with them. Writers keep their
    // writes meanwhile. Cleared whenever the connection is replaced.
    bool awaitsReplacement() const;
    void setAwaitsReplacement();

private:
    mutable platform::Mutex mutex_;
    Connection connection_ GUARDED_BY(mutex_);
    bool awaitsReplacement_ GUARDED_BY(mutex_) = false;
};

}  // namespace stillmoor::storage
