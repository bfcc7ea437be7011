#include "platform/paths.h"

namespace stillmoor::platform {

Paths::Paths(std::filesystem::path root, std::string loginName)
    : root_(std::move(root)), loginName_(std::move(loginName)) {}

std::filesystem::path Paths::resolve(std::string_view absolutePath) const {
    while (!absolutePath.empty() && absolutePath.front() == '/') absolutePath.remove_prefix(1);
    if (absolutePath.empty()) return root_;
    return root_ / std::filesystem::path(absolutePath);
}

std::string Paths::systemPath(const std::filesystem::path& path) const {
    // Programs are reported by their real paths, so compare with the root's real path too.
    std::error_code error;
    auto root = std::filesystem::weakly_canonical(root_, error);
    if (error) root = root_;
    auto relative = path.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..") return path.generic_string();
    if (relative == ".") return "/";
    return "/" + relative.generic_string();
}

std::filesystem::path Paths::home() const { return resolve("/Users") / loginName_; }

std::filesystem::path Paths::sharedFolder() const {
    const auto written = resolve("/Library/Application Support/Stillmoor");
    // The database files are opened without following a link anywhere on their path, while the
    // folder may be one the user moved elsewhere: its links are resolved here, once per look. A
    // folder that is not there keeps its name, for the lines that say so.
    std::error_code error;
    auto resolved = std::filesystem::canonical(written, error);
    return error ? written : resolved;
}

}  // namespace stillmoor::platform
