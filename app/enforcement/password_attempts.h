#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "app/agent/password_tries.h"
#include "platform/date.h"

// Passwords typed by the user, judged so that they cannot be guessed at speed: after a few wrong
// tries of one password, every further try of it is refused unread until a growing wait has passed
// since the last wrong one. Refused, never slept on: nothing waits in the agent.
namespace stillmoor::enforcement {

// Wrong tries of one password that are answered at once; each one after them starts a wait.
inline constexpr int kFreeWrongTries = 5;
// The waits after the free tries, in seconds: the last one stays for every wrong try after it.
inline constexpr double kWrongTryWaits[] = {10, 20, 40, 60};

// How long a password that has had `wrong` wrong tries waits after the last of them, in seconds.
double waitAfterWrongTries(int wrong);

// The refusal of a try made while its password waits, `seconds` before the wait ends.
std::string tryAgainLater(double seconds);

// What a password typed came to.
struct PasswordTry {
    enum class Verdict {
        right,
        wrong,
        notGiven,  // nothing typed where a password is set: no try at all
        waiting,   // refused unread: its password waits after wrong tries
    };
    Verdict verdict = Verdict::notGiven;
    std::string refusal;  // when waiting: how long, for the user

    bool right() const { return verdict == Verdict::right; }
    bool waiting() const { return verdict == Verdict::waiting; }
};

// The tries of one request, made at `now` (the platform clock's). Each password is judged once for each text given
// for it, however often the request compares it: one request is one try.
class PasswordAttempts {
public:
    PasswordAttempts(agent::PasswordTries& tries, Date now) : tries_(tries), now_(now) {}
    PasswordAttempts(const PasswordAttempts&) = delete;
    PasswordAttempts& operator=(const PasswordAttempts&) = delete;

    // Whether `given` is `password`. An empty `given` where a password is set is no try, and an
    // empty password, opened by an empty text only, is never counted. A right try clears the
    // password's wrong tries.
    PasswordTry check(std::string_view password, std::string_view given);

private:
    agent::PasswordTries& tries_;
    const Date now_;
    // What each (password digest, text given) came to in this request.
    std::map<std::pair<std::string, std::string>, PasswordTry> judged_;
};

}  // namespace stillmoor::enforcement
