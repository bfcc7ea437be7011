/*
 * Judges typed passwords against a growing wait kept for each password digest in the shared tries
 * record, and answers a repeated text from a cache kept for this request. check reads and updates
 * that record under its mutex, while waitAfterWrongTries and tryAgainLater turn a wrong-try count
 * and the wait still left into seconds and the user's refusal.
 */
#include "app/enforcement/password_attempts.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "platform/mutex.h"
#include "platform/sha256.h"

namespace stillmoor::enforcement {

double waitAfterWrongTries(int wrong) {
    if (wrong < kFreeWrongTries) return 0;
    const auto last = static_cast<int>(std::size(kWrongTryWaits)) - 1;
    // Example: a fifth wrong try gives index 0, so 10 s; a ninth gives min(4, 3), so 60 s, as does
    // every later one.
    return kWrongTryWaits[std::min(wrong - kFreeWrongTries, last)];
}

std::string tryAgainLater(double seconds) {
    // Rounded up and at least one: 0.2 s left reads "1 second.", 12.3 s reads "13 seconds.".
    const auto whole = static_cast<long long>(std::max(1.0, std::ceil(seconds)));
    return "Too many wrong passwords. Try again in " + std::to_string(whole) + (whole == 1 ? " second." : " seconds.");
}

PasswordTry PasswordAttempts::check(std::string_view password, std::string_view given) {
    // Nothing to guess: no try is counted.
    if (password.empty()) return {given.empty() ? PasswordTry::Verdict::right : PasswordTry::Verdict::wrong, {}};
    if (given.empty()) return {};
    auto key = std::make_pair(platform::sha256Hex(password), std::string(given));
    if (auto judged = judged_.find(key); judged != judged_.end()) return judged->second;

    PasswordTry outcome;
    {
        platform::MutexLock lock(tries_.mutex);
        auto& byPassword = tries_.byPassword;
        auto record = byPassword.find(key.first);
        // A clock put back before the last wrong try counts that try as made now: the wait then ends
        // its own length later, not once the clock has caught up.
        if (record != byPassword.end() && now_ < record->second.last) record->second.last = now_;
        const double wait = record == byPassword.end() ? 0 : waitAfterWrongTries(record->second.count);
        const double waited = record == byPassword.end() ? 0 : now_.secondsSince(record->second.last);
        // While the wait runs the text is not compared at all, so a right password is refused too.
        if (wait > waited) {
            outcome = {PasswordTry::Verdict::waiting, tryAgainLater(wait - waited)};
        } else if (given == password) {
            outcome.verdict = PasswordTry::Verdict::right;
            if (record != byPassword.end()) byPassword.erase(record);
        } else {
            outcome.verdict = PasswordTry::Verdict::wrong;
            auto& wrong = byPassword[key.first];
            ++wrong.count;
            wrong.last = now_;
        }
    }
    // A waiting verdict is cached as well, so the same text stays refused for the rest of this
    // request.
    judged_.emplace(std::move(key), outcome);
    return outcome;
}

}  // namespace stillmoor::enforcement
