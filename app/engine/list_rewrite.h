#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace stillmoor::engine {

// Writes a list anew from its start over the elements it already holds, so that texts of the
// same length or shorter reuse their storage; finish() drops the elements not written again.
template <class T>
class ListRewrite {
public:
    explicit ListRewrite(std::vector<T>& list) : list_(&list) {}

    T& next() {
        if (written_ == list_->size()) list_->emplace_back();
        return (*list_)[written_++];
    }
    void finish() { list_->resize(written_); }

private:
    std::vector<T>* list_;
    std::size_t written_ = 0;
};

inline void append(ListRewrite<std::string>& list, std::string_view text) { list.next().assign(text); }

}  // namespace stillmoor::engine
