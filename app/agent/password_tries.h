#pragma once

#include <map>
#include <string>

#include "platform/date.h"
#include "platform/mutex.h"

namespace stillmoor::agent {

// The wrong tries of one password since it was last typed right.
struct WrongTries {
    int count = 0;
    Date last;
};

// The wrong tries of each password the user types, wherever it is typed, kept so that guessing
// stays slow; the rule that reads them is enforcement's. Any thread.
struct PasswordTries {
    platform::Mutex mutex;
    // By the digest of the stored password the tries were made against, so that one password is
    // one count wherever it stands, and guesses add no entries.
    std::map<std::string, WrongTries> byPassword GUARDED_BY(mutex);
};

}  // namespace stillmoor::agent
