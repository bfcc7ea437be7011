/*
 * Keeps views of texts in an open-addressed table whose size is a power of two. Place probes
 * linearly from the low bits of the hash, and insert grows the table through makeRoom before
 * placing. A tag of 0 marks a free slot, so lookups stop there.
 */
#include "shared/text_view_set.h"

#include <functional>

namespace stillmoor::shared {
namespace {

// At most two thirds full, so that a search meets a free slot after a few.
bool tooFull(std::size_t held, std::size_t slots) { return held * 3 > slots * 2; }

// Doubles from 16 until count fits at two thirds: for 20 texts, 16 slots hold at most 10 and 32
// hold 21, so 32; staying a power of two keeps the mask valid.
std::size_t slotsFor(std::size_t count) {
    std::size_t slots = 16;
    while (tooFull(count, slots)) slots *= 2;
    return slots;
}

// Top half of the hash with the low bit forced on, so a taken slot's tag is never 0.
std::uint32_t tagOf(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32) | 1U; }

}  // namespace

TextViewSet::TextViewSet(std::size_t count) : slots_(slotsFor(count)) {}

std::uint64_t TextViewSet::hashOf(std::string_view text) { return std::hash<std::string_view>{}(text); }

std::size_t TextViewSet::place(std::string_view text, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    const std::uint32_t tag = tagOf(hash);
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (slot.tag == 0) return at;
        if (slot.tag == tag && std::string_view(slot.data, slot.size) == text) return at;
    }
}

bool TextViewSet::insert(std::string_view text, std::uint64_t hash) {
    // Growing before probing leaves a free slot in the table, so the probe in place always ends.
    if (tooFull(held_ + 1, slots_.size())) makeRoom(held_ + 1);
    Slot& slot = slots_[place(text, hash)];
    if (slot.tag != 0) return false;
    slot = {text.data(), static_cast<std::uint32_t>(text.size()), tagOf(hash)};
    ++held_;
    return true;
}

bool TextViewSet::contains(std::string_view text) const { return slots_[place(text, hashOf(text))].tag != 0; }

void TextViewSet::makeRoom(std::size_t count) {
    const std::size_t slots = slotsFor(count);
    // The table never shrinks; a count it already fits leaves it as is.
    if (slots <= slots_.size()) return;
    std::vector<Slot> held(slots);
    held.swap(slots_);
    for (const Slot& slot : held) {
        if (slot.tag == 0) continue;
        const std::string_view text(slot.data, slot.size);
        slots_[place(text, hashOf(text))] = slot;
    }
}

}  // namespace stillmoor::shared
