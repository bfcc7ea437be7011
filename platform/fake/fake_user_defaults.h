#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/user_defaults.h"

namespace stillmoor::platform {

class FakeUserDefaultsStore;

// An in-memory suite. Observers are called synchronously by the write, on the writing thread.
// Several objects made on one store stand for several processes sharing the suite.
class FakeUserDefaults final : public UserDefaults {
public:
    // A template only so that this header needs no more of the JSON type than its name.
    template <class V = Value>
    struct BasicWrite {
        std::string key;
        std::optional<V> value;  // absent for a removal
        bool operator==(const BasicWrite&) const = default;
    };
    using Write = BasicWrite<>;

    FakeUserDefaults();
    explicit FakeUserDefaults(std::shared_ptr<FakeUserDefaultsStore> store);

    std::optional<Value> value(std::string_view key) const override;
    std::vector<std::optional<Value>> values(std::span<const std::string_view> keys) const override;

    // The suite, to make another object on it.
    const std::shared_ptr<FakeUserDefaultsStore>& store() const { return store_; }
    // Every write that reached the suite, through any object, in order.
    std::vector<Write> writes() const;
    // The reason a failing write gives unless the test names another.
    static constexpr std::string_view kScriptedFailure = "the test makes it fail";
    // While set, writes fail and change nothing: every write of the suite, or those of one key. A
    // failed write gives `reason` as its own.
    void setWritesFail(bool fail, std::string reason = std::string(kScriptedFailure));
    void setWritesOfKeyFail(std::string_view key, bool fail, std::string reason = std::string(kScriptedFailure));

protected:
    Done writeKeys(std::span<const std::string_view> keys, HeldMark* mark, const MarkedKeysChange& change) override;
    std::unique_ptr<Observation> startObserving(std::string_view key, Observer observer, InitialValue initial) override;

private:
    std::shared_ptr<FakeUserDefaultsStore> store_;
};

}  // namespace stillmoor::platform
