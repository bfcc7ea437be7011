#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bounded_json.h"
#include "shared/json_record.h"
#include "shared/result.h"
#include "shared/text_list.h"

// The records of shared/json_record.h read straight from their JSON text as it is parsed, without
// a tree of the whole document in between: a month's settings document is megabytes of short
// texts, and a tree of them costs several times the texts themselves, in time and in memory.
//
// It reads what readJsonMembers reads from the tree that platform::parseBoundedOrderedJson makes of
// the same text, with the same parser: where a key comes twice in one object the last of its
// values counts, as in the tree, so each member keeps what its last value gave and is judged, in
// its table's order, once its object has ended.
namespace stillmoor::shared {
namespace json_text {

// What the last value given for one member made of it.
enum class Given : unsigned char { none, null, read, refused };

// Takes the values inside one open object or array. A value that is itself an object or array gets
// a frame of its own from open(), or none when it is read nowhere (an unknown key's, or one of the
// wrong kind): that one is still parsed and counts towards the nesting bound, but nothing sees it.
// open() is also given the text after the container's opening bracket, to size what it reads into.
class Frame {
public:
    virtual ~Frame() = default;
    virtual void key(const std::string& name) = 0;
    virtual void text(const std::string& value) = 0;
    virtual void null() = 0;
    virtual void otherScalar() = 0;  // a number, true or false
    virtual std::unique_ptr<Frame> open(bool object, std::string_view rest) = 0;
    virtual void close() = 0;  // this frame's container ended
    virtual void closed() {}   // the container of the frame open() gave last ended
};

enum class TextRead { notJson, notObject, object };

// Parses `text` within `bounds`, sending what is inside the object at its top to the frame `root`
// makes. notJson when it is no JSON, is longer than the bounds or nested deeper.
TextRead readText(std::string_view text, platform::JsonBounds bounds,
                  const std::function<std::unique_ptr<Frame>()>& root);

// About how many values the array whose text follows its opening bracket in `rest` holds: a list of a
// million websites is then put in one vector of its size, not copied through twenty that double.
// Only a guess where the text is no JSON.
std::size_t valuesAhead(std::string_view rest);

// --- the members by their kind, as json_record.h's readJsonMember reads them --------------------

template <class Record, class EachMember>
class RecordFrame;
template <class Record, class EachMember>
class RecordsFrame;
template <class Record, class EachMember>
class NamedRecordsFrame;

// A list gathered whole and given to the member when its array ends, unless a value in it was
// refused.
template <class Member, class Item>
class GatheredList : public Frame {
public:
    GatheredList(Member& member, Given& given) : member_(member), given_(given) {}
    void key(const std::string&) override {}
    void null() override { refuse(); }
    void otherScalar() override { refuse(); }
    void close() override {
        if (refused_) return;
        member_ = std::move(items_);
        given_ = Given::read;
    }

protected:
    void refuse() {
        refused_ = true;
        items_ = {};
    }

    std::vector<Item> items_;
    bool refused_ = false;

private:
    Member& member_;
    Given& given_;
};

// A list of texts.
template <class List>
class TextsFrame final : public GatheredList<List, std::string> {
public:
    TextsFrame(List& member, Given& given, std::string_view rest) : GatheredList<List, std::string>(member, given) {
        this->items_.reserve(valuesAhead(rest));
    }
    void text(const std::string& value) override {
        if (!this->refused_) this->items_.push_back(value);
    }
    std::unique_ptr<Frame> open(bool, std::string_view) override {
        this->refuse();
        return nullptr;
    }
};

inline void takeText(std::string& member, const std::string& value, Given& given) {
    member = value;
    given = Given::read;
}

inline void takeText(std::optional<std::string>& member, const std::string& value, Given& given) {
    member = value;
    given = Given::read;
}

template <class Member>
void takeText(Member&, const std::string&, Given& given) {
    given = Given::refused;
}

template <class T>
void takeText(WithDefault<T>& member, const std::string& value, Given& given) {
    takeText(member.value, value, given);
}

// The frame for an object or array given to a member; none where the member takes no such value
// (`given` is then left refused).
template <class Member>
std::unique_ptr<Frame> openFor(Member&, bool, std::string_view, Given&) {
    return nullptr;
}

inline std::unique_ptr<Frame> openFor(std::vector<std::string>& member, bool object, std::string_view rest,
                                      Given& given) {
    if (object) return nullptr;
    return std::make_unique<TextsFrame<std::vector<std::string>>>(member, given, rest);
}

inline std::unique_ptr<Frame> openFor(TextList& member, bool object, std::string_view rest, Given& given) {
    if (object) return nullptr;
    return std::make_unique<TextsFrame<TextList>>(member, given, rest);
}

template <class T>
std::unique_ptr<Frame> openFor(WithDefault<T>& member, bool object, std::string_view rest, Given& given) {
    return openFor(member.value, object, rest, given);
}

template <class Record, class EachMember>
std::unique_ptr<Frame> openFor(Nested<Record, EachMember>& member, bool object, std::string_view, Given& given) {
    if (!object) return nullptr;
    return std::make_unique<RecordFrame<Record, EachMember>>(member.value, member.eachMember, given);
}

template <class Record, class EachMember>
std::unique_ptr<Frame> openFor(Nested<std::vector<Record>, EachMember>& member, bool object, std::string_view,
                               Given& given) {
    if (object) return nullptr;
    return std::make_unique<RecordsFrame<Record, EachMember>>(member.value, member.eachMember, given);
}

template <class Record, class EachMember>
std::unique_ptr<Frame> openFor(Nested<std::map<std::string, Record>, EachMember>& member, bool object, std::string_view,
                               Given& given) {
    if (!object) return nullptr;
    return std::make_unique<NamedRecordsFrame<Record, EachMember>>(member.value, member.eachMember, given);
}

// Whether the member, once its object ended, holds what its last value gave.
template <class Member>
bool settled(Member&, Given given) {
    return given == Given::read;
}

inline bool settled(std::optional<std::string>& member, Given given) {
    if (given == Given::none || given == Given::null) member.reset();
    return given != Given::refused;
}

// A missing or null value leaves what the member held before its object was read: restored when
// a value it took is followed by a null (see `restoreFor`).
template <class T>
bool settled(WithDefault<T>&, Given given) {
    return given != Given::refused;
}

// The members read in place keep what they held for what their value does not say, so a key given
// twice must start again from that for its second value: how to put it back.
template <class Member>
std::function<void()> restoreFor(Member&) {
    return {};
}

template <class T>
std::function<void()> restoreFor(WithDefault<T>& member) {
    return [&target = member.value, before = member.value] { target = before; };
}

template <class Record, class EachMember>
std::function<void()> restoreFor(Nested<Record, EachMember>& member) {
    return [&target = member.value, before = member.value] { target = before; };
}

template <class Record, class EachMember>
std::function<void()> restoreFor(Nested<std::vector<Record>, EachMember>&) {
    return {};
}

template <class Record, class EachMember>
std::function<void()> restoreFor(Nested<std::map<std::string, Record>, EachMember>&) {
    return {};
}

// --- the frames of records ----------------------------------------------------------------------

// One record, read in place: each member from the last value under its key.
template <class Record, class EachMember>
class RecordFrame final : public Frame {
public:
    // `failedKey`, when given, receives the key of the first member in table order that did not read.
    RecordFrame(Record& record, EachMember eachMember, Given& given, std::string* failedKey = nullptr)
        : record_(record), eachMember_(eachMember), given_(given), failedKey_(failedKey) {
        std::size_t count = 0;
        eachMember_(record_, [&](std::string_view, auto&&) { ++count; });
        givens_.assign(count, Given::none);
        restores_.resize(count);
    }

    void key(const std::string& name) override {
        current_ = kUnknown;
        std::size_t index = 0;
        eachMember_(record_, [&](std::string_view key, auto&&) {
            if (current_ == kUnknown && key == name) current_ = index;
            ++index;
        });
    }
    void text(const std::string& value) override {
        withCurrent([&](auto& member, Given& given) { takeText(member, value, given); });
    }
    void null() override {
        withCurrent([](auto&, Given& given) { given = Given::null; });
    }
    void otherScalar() override {
        withCurrent([](auto&, Given& given) { given = Given::refused; });
    }
    std::unique_ptr<Frame> open(bool object, std::string_view rest) override {
        std::unique_ptr<Frame> frame;
        withCurrent([&](auto& member, Given& given) {
            given = Given::refused;  // until the frame, if any, reads it all
            frame = openFor(member, object, rest, given);
        });
        return frame;
    }
    void close() override {
        std::optional<std::string> unread;
        eachMember_(record_, [&, index = std::size_t{0}](std::string_view key, auto&& member) mutable {
            if (!unread && !settled(member, givens_[index])) unread = std::string(key);
            ++index;
        });
        given_ = unread ? Given::refused : Given::read;
        if (unread && failedKey_) *failedKey_ = std::move(*unread);
    }

private:
    static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);

    // Calls `read(member, given)` for the member of the current key, first putting back what it held
    // before an earlier value of the same key; nothing for an unknown key.
    template <class Read>
    void withCurrent(Read read) {
        if (current_ == kUnknown) return;
        std::size_t index = 0;
        eachMember_(record_, [&](std::string_view, auto&& member) {
            if (index++ != current_) return;
            auto& given = givens_[current_];
            auto& restore = restores_[current_];
            if (given == Given::none) {
                restore = restoreFor(member);
            } else if (restore) {
                restore();
            }
            read(member, given);
        });
    }

    Record& record_;
    EachMember eachMember_;
    Given& given_;
    std::string* failedKey_;
    std::vector<Given> givens_;
    std::vector<std::function<void()>> restores_;
    std::size_t current_ = kUnknown;
};

// A list of records, each read afresh.
template <class Record, class EachMember>
class RecordsFrame final : public GatheredList<std::vector<Record>, Record> {
public:
    RecordsFrame(std::vector<Record>& member, EachMember eachMember, Given& given)
        : GatheredList<std::vector<Record>, Record>(member, given), eachMember_(eachMember) {}
    void text(const std::string&) override { this->refuse(); }
    std::unique_ptr<Frame> open(bool object, std::string_view) override {
        if (!object || this->refused_) {
            this->refuse();
            return nullptr;
        }
        item_ = Record{};
        itemGiven_ = Given::none;
        return std::make_unique<RecordFrame<Record, EachMember>>(item_, eachMember_, itemGiven_);
    }
    void closed() override {
        if (itemGiven_ != Given::read) return this->refuse();
        if (!this->refused_) this->items_.push_back(std::move(item_));
    }

private:
    EachMember eachMember_;
    Record item_{};
    Given itemGiven_ = Given::none;
};

// Records by name, each read afresh; the last value of a name counts.
template <class Record, class EachMember>
class NamedRecordsFrame final : public Frame {
public:
    NamedRecordsFrame(std::map<std::string, Record>& member, EachMember eachMember, Given& given)
        : member_(member), eachMember_(eachMember), given_(given) {}
    void key(const std::string& name) override { name_ = name; }
    void text(const std::string&) override { refuseName(); }
    void null() override { refuseName(); }
    void otherScalar() override { refuseName(); }
    std::unique_ptr<Frame> open(bool object, std::string_view) override {
        if (!object) {
            refuseName();
            return nullptr;
        }
        item_ = Record{};
        itemGiven_ = Given::none;
        return std::make_unique<RecordFrame<Record, EachMember>>(item_, eachMember_, itemGiven_);
    }
    void closed() override {
        if (itemGiven_ != Given::read) return refuseName();
        refused_.erase(name_);
        items_.insert_or_assign(name_, std::move(item_));
    }
    void close() override {
        if (!refused_.empty()) return;
        member_ = std::move(items_);
        given_ = Given::read;
    }

private:
    void refuseName() {
        refused_.insert(name_);
        items_.erase(name_);
    }

    std::map<std::string, Record>& member_;
    EachMember eachMember_;
    Given& given_;
    std::map<std::string, Record> items_;
    std::set<std::string> refused_;  // the names whose last value did not read
    std::string name_;
    Record item_{};
    Given itemGiven_ = Given::none;
};

}  // namespace json_text

// What readJsonMembers reads from the tree of `text` (see above), read from the text itself;
// fails with "not a JSON document" where the text is no JSON within `bounds`.
template <class Record, class EachMember>
Status readJsonMembersText(std::string_view text, platform::JsonBounds bounds, Record& record, EachMember eachMember) {
    using json_text::Given;
    Given given = Given::none;
    std::string failedKey;
    const auto read = json_text::readText(text, bounds, [&]() -> std::unique_ptr<json_text::Frame> {
        return std::make_unique<json_text::RecordFrame<Record, EachMember>>(record, eachMember, given, &failedKey);
    });
    switch (read) {
        case json_text::TextRead::notJson:
            return failed("not a JSON document");
        case json_text::TextRead::notObject:
            return failed("not an object");
        case json_text::TextRead::object:
            break;
    }
    if (given != Given::read) return failed("\"" + failedKey + "\" is missing or of the wrong kind");
    return {};
}

}  // namespace stillmoor::shared
