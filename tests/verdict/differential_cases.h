#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/date.h"
#include "shared/settings.h"

// Random settings documents, instants and statistics for comparing the agent's engine with the
// relays' reply builder. Everything follows from one seed, and the documents are the kind the
// settings page and the block operations write, with a share of older schedule texts that the two
// read differently on purpose.
namespace stillmoor::verdict {

inline const std::string kBlockName = "Work";

// A zone and the local days of its two daylight-saving changes in 2026.
struct Zone {
    const char* name;
    int springMonth, springDay;
    int autumnMonth, autumnDay;
};

// Berlin and New York change at 02:00 on a Sunday, Santiago at midnight of a Sunday (spring) and
// of a Saturday (autumn), Cairo at midnight of a Friday (spring) and of a Thursday (autumn).
inline constexpr Zone kZones[] = {
    {"Europe/Berlin", 3, 29, 10, 25},
    {"America/New_York", 3, 8, 11, 1},
    {"America/Santiago", 9, 6, 4, 4},
    {"Africa/Cairo", 4, 24, 10, 29},
};

// Uniform choices from a fixed engine, the same on every standard library.
class Random {
public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}
    // From `low` to `high`, both included.
    std::int64_t between(std::int64_t low, std::int64_t high) {
        return low + static_cast<std::int64_t>(engine_() % static_cast<std::uint64_t>(high - low + 1));
    }
    bool chance(int percent) { return between(0, 99) < percent; }
    template <class T>
    const T& pick(const std::vector<T>& items) {
        return items[static_cast<std::size_t>(between(0, static_cast<std::int64_t>(items.size()) - 1))];
    }

private:
    std::mt19937_64 engine_;
};

// One case: a document holding the block `kBlockName` and the instant it is judged at.
struct DifferentialCase {
    shared::Settings document;
    Date now;
};

// An instant on one of the zone's change days or near them; a share falls within two hours of the
// change itself, both passes of a repeated hour included.
Date randomInstant(Random& random, const Zone& zone);

DifferentialCase randomCase(Random& random, const Zone& zone);

// One minute of recorded use: which table, what, whose, and how many seconds.
struct UsageRow {
    bool website = false;  // "stats" of "data-browser.db"; otherwise "statsApp" of "data-helper.db"
    std::string item;      // a domain or a bundle identifier
    std::string user;
    Date minute;
    double seconds = 0;
};

// Sessions of use of the block's items and of others, by this account and another, on every day
// from five weeks before each change day to eleven days after it.
std::vector<UsageRow> randomUsage(Random& random, const Zone& zone);

}  // namespace stillmoor::verdict
