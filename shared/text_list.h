#pragma once

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace stillmoor::shared {

// A list of texts shared by the copies of a document until one of them changes it. A month's
// block holds thousands of websites: the agent copies its document for each reader and keeps the
// few it sent the settings page, and each copy shares every list it did not change, so that a copy,
// a comparison of two copies and a change cost what differs, not the whole document.
//
// It reads as a const std::vector<std::string>; a change (push_back, clear, edit()...) first
// makes the list its own when another copy shares it. Like a vector, one list is not changed and
// read on two threads at once; copies of it are independent.
class TextList {
public:
    using value_type = std::string;
    using const_iterator = std::vector<std::string>::const_iterator;
    using iterator = const_iterator;
    using size_type = std::size_t;

    TextList() = default;
    TextList(std::vector<std::string> items) : items_(share(std::move(items))) {}
    // A copy shares the list; both then take a list of their own at their next change.
    TextList(const TextList& other) : items_(other.items_), shared_(static_cast<bool>(items_)) {
        if (items_) other.shared_.store(true, std::memory_order_relaxed);
    }
    TextList(TextList&& other) noexcept
        : items_(std::move(other.items_)), shared_(other.shared_.load(std::memory_order_relaxed)) {}
    TextList& operator=(const TextList& other) {
        if (this != &other) *this = TextList(other);
        return *this;
    }
    TextList& operator=(TextList&& other) noexcept {
        items_ = std::move(other.items_);
        shared_.store(other.shared_.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }
    ~TextList() = default;
    TextList(std::initializer_list<std::string> items) : TextList(std::vector<std::string>(items)) {}
    template <class Iterator>
    TextList(Iterator first, Iterator last) : TextList(std::vector<std::string>(first, last)) {}

    TextList& operator=(std::vector<std::string> items) {
        items_ = share(std::move(items));
        shared_.store(false, std::memory_order_relaxed);
        return *this;
    }
    TextList& operator=(std::initializer_list<std::string> items) { return *this = std::vector<std::string>(items); }

    const std::vector<std::string>& items() const { return items_ ? items_->items : none(); }
    operator const std::vector<std::string>&() const { return items(); }

    std::size_t size() const { return items().size(); }
    bool empty() const { return items().empty(); }
    const_iterator begin() const { return items().begin(); }
    const_iterator end() const { return items().end(); }
    const std::string& operator[](std::size_t index) const { return items()[index]; }
    const std::string& front() const { return items().front(); }
    const std::string& back() const { return items().back(); }

    // The list to change in place, made this copy's own first.
    std::vector<std::string>& edit() {
        if (!items_) {
            items_ = std::make_shared<Held>();
        } else if (shared_.load(std::memory_order_relaxed)) {
            items_ = std::make_shared<Held>(items_->items);
        }
        shared_.store(false, std::memory_order_relaxed);
        items_->distinct.store(false, std::memory_order_relaxed);
        return items_->items;
    }
    void push_back(std::string item) { edit().push_back(std::move(item)); }
    void pop_back() { edit().pop_back(); }
    void clear() {
        items_.reset();
        shared_.store(false, std::memory_order_relaxed);
    }

    // Whether both hold the same list without a change since one was copied from the other: then
    // they are equal without a look at their texts.
    bool sharesWith(const TextList& other) const { return items_ == other.items_; }

    // Whether the list is known to hold no entry twice, as one who looked through it whole noted
    // (an empty list holds none). A merge of a list of a million would otherwise hash it whole at
    // each save to find out. The note stays with the list until it is changed, and copies share it.
    bool knownDistinct() const { return !items_ || items_->distinct.load(std::memory_order_relaxed); }
    void noteDistinct() const {
        if (items_) items_->distinct.store(true, std::memory_order_relaxed);
    }

    friend bool operator==(const TextList& a, const TextList& b) { return a.sharesWith(b) || a.items() == b.items(); }
    friend bool operator==(const TextList& a, const std::vector<std::string>& b) { return a.items() == b; }

private:
    static const std::vector<std::string>& none() {
        static const std::vector<std::string> none;
        return none;
    }
    struct Held {
        Held() = default;
        explicit Held(std::vector<std::string> texts) : items(std::move(texts)) {}
        std::vector<std::string> items;
        // Noted by a reader, which may be on another thread than another reader of the list.
        std::atomic<bool> distinct{false};
    };

    static std::shared_ptr<Held> share(std::vector<std::string> items) {
        if (items.empty()) return nullptr;
        return std::make_shared<Held>(std::move(items));
    }

    // Null for an empty list. Never changed in place once copied: whether another copy still holds
    // it is not asked of the count, which another thread may be lowering as it reads the list.
    std::shared_ptr<Held> items_;
    // Set on both sides of a copy; atomic, as two readers of one document may copy it at once.
    mutable std::atomic<bool> shared_{false};
};

}  // namespace stillmoor::shared
