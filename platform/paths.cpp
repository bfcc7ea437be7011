#include "platform/paths.h"

namespace stillmoor::platform {

Paths::Paths(std::filesystem::path root, std::string loginName)
    : root_(std::move(root)), loginName_(std::move(loginName)) {}

std::filesystem::path Paths::resolve(std::string_view absolutePath) const {
    while (!absolutePath.empty() && absolutePath.front() == '/') absolutePath.remove_prefix(1);
    if (absolutePath.empty()) return root_;
    return root_ / std::filesystem::path(absolutePath);
}

std::filesystem::path Paths::home() const { return resolve("/Users") / loginName_; }

std::filesystem::path Paths::sharedFolder() const {
    return resolve("/Library/Application Support/Stillmoor");
}

}  // namespace stillmoor::platform
