#pragma once

#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace stillmoor::appex {

// Per YouTube page, the address that decided its last check. Past `capacity` entries the one
// written longest ago is dropped, so a long browsing session cannot grow it without end.
class WatchMap {
public:
    explicit WatchMap(std::size_t capacity) : capacity_(capacity) {}

    void store(const std::string& page, std::string decidingUrl) {
        if (auto found = entries_.find(page); found != entries_.end()) {
            found->second.decidingUrl = std::move(decidingUrl);
            order_.splice(order_.end(), order_, found->second.position);
            return;
        }
        if (capacity_ == 0) return;
        if (entries_.size() == capacity_) {
            entries_.erase(order_.front());
            order_.pop_front();
        }
        order_.push_back(page);
        entries_.emplace(page, Entry{std::move(decidingUrl), std::prev(order_.end())});
    }

    std::optional<std::string> find(std::string_view page) const {
        auto found = entries_.find(std::string(page));
        if (found == entries_.end()) return std::nullopt;
        return found->second.decidingUrl;
    }

    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::string decidingUrl;
        std::list<std::string>::iterator position;
    };
    std::size_t capacity_;
    std::unordered_map<std::string, Entry> entries_;
    std::list<std::string> order_;  // oldest write first
};

}  // namespace stillmoor::appex
