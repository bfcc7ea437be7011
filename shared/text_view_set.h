#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace stillmoor::shared {

// A set of texts held elsewhere, for one pass over a list: views of them in one table made to size,
// where a node-based set would make an allocation of each of a million entries and look each up
// through two more places in memory. It holds views: the texts must outlive it. A text is shorter
// than 4 GiB (a settings document is at most 32 MiB).
class TextViewSet {
public:
    // Room for `count` texts; more are taken as well, at the cost of growing the table.
    explicit TextViewSet(std::size_t count);

    // Whether `text` was not there before.
    bool insert(std::string_view text) { return insert(text, hashOf(text)); }
    bool contains(std::string_view text) const;

    // Inserts each of `texts` in order and calls `repeated` with the place in `texts` of each one
    // that was there before. The places of the next few in the table are asked of memory while
    // those before them are inserted: in a table of a million, each insert would wait for memory.
    template <class Texts, class Repeated>
    void insertEach(const Texts& texts, Repeated repeated) {
        makeRoom(held_ + texts.size());
        constexpr std::size_t kAhead = 16;
        std::array<std::uint64_t, kAhead> hashes{};
        for (std::size_t first = 0; first < texts.size(); first += kAhead) {
            const std::size_t count = std::min(kAhead, texts.size() - first);
            for (std::size_t i = 0; i < count; ++i) {
                hashes[i] = hashOf(texts[first + i]);
                __builtin_prefetch(&slots_[hashes[i] & (slots_.size() - 1)]);
            }
            for (std::size_t i = 0; i < count; ++i) {
                if (!insert(texts[first + i], hashes[i])) repeated(first + i);
            }
        }
    }

private:
    struct Slot {
        const char* data = nullptr;
        std::uint32_t size = 0;
        std::uint32_t tag = 0;  // bits of the hash not used for the place, never 0 where taken
    };

    static std::uint64_t hashOf(std::string_view text);
    bool insert(std::string_view text, std::uint64_t hash);
    // Where `text` is, or the free slot where it would go.
    std::size_t place(std::string_view text, std::uint64_t hash) const;
    void makeRoom(std::size_t count);

    std::vector<Slot> slots_;
    std::size_t held_ = 0;
};

}  // namespace stillmoor::shared
