/*
 * Finds the page file a request names and answers with it. The name is checked twice: once by its
 * path and once by the descriptor actually opened. `fileInside` vets each name of the relative
 * path, then compares canonical paths with `isWithin`. `fileReply` opens the result and re-checks
 * it with `fstat`, and `contentType` labels it by extension.
 */
#include "platform/linux/page_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <utility>

namespace stillmoor::platform::page_files {

namespace fs = std::filesystem;

bool isWithin(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    // Example: the folder "/srv/page/" has components "/", "srv", "page", "" (the last skipped).
    // The path "/srv/pages/x" fails at "pages", so a mere string prefix is not enough.
    for (auto f = folder.begin(); f != folder.end(); ++f) {
        if (f->empty()) continue;  // the trailing separator of a folder given with one
        if (p == path.end() || *p != *f) return false;
        ++p;
    }
    return true;
}

std::optional<fs::path> fileInside(const fs::path& folder, std::string_view relative) {
    if (relative.empty()) return std::nullopt;
    fs::path joined = folder;
    std::size_t start = 0;
    // Example: "css/site.css" gives "css" and "site.css". A trailing slash, as in "css/", leaves
    // an empty last name, so the result is absent.
    while (start <= relative.size()) {
        auto end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        auto name = relative.substr(start, end - start);
        // Empty names ("a//b"), hidden names and "." or ".." are never page files.
        if (name.empty() || name.front() == '.' || name.find('\0') != std::string_view::npos) return std::nullopt;
        joined /= fs::path(std::string(name));
        start = end + 1;
    }
    std::error_code ec;
    const auto realFolder = fs::canonical(folder, ec);
    if (ec) return std::nullopt;
    const auto realFile = fs::canonical(joined, ec);
    // Also refuses a link that resolves to the folder itself.
    if (ec || !isWithin(realFile, realFolder) || realFile == realFolder) return std::nullopt;
    if (!fs::is_regular_file(realFile, ec)) return std::nullopt;
    return realFile;
}

page_http::Reply fileReply(const fs::path& folder, std::string_view relative) {
    using namespace page_http;
    const auto file = fileInside(folder, relative);
    if (!file) return Reply::withStatus(kNotFound);
    auto descriptor =
        std::make_shared<Descriptor>(::open(file->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat about {};
    // Checked again on what was opened: the name may have been given to something else meanwhile.
    if (!descriptor->valid() || ::fstat(descriptor->get(), &about) != 0 || !S_ISREG(about.st_mode)) {
        return Reply::withStatus(kNotFound);
    }
    Reply reply;
    reply.contentType = std::string(contentType(*file));
    reply.file = std::move(descriptor);
    // The size comes from the same `fstat` as the descriptor, so it matches what was opened.
    reply.fileSize = static_cast<std::uint64_t>(about.st_size);
    return reply;
}

std::string_view contentType(const fs::path& file) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kTypes{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain; charset=utf-8"},
    }};
    // Matching is exact: "INDEX.HTML" gets "application/octet-stream", and "a.tar.gz" is looked up
    // as ".gz".
    const auto extension = file.extension().string();
    for (const auto& [known, type] : kTypes) {
        if (extension == known) return type;
    }
    return "application/octet-stream";
}

}  // namespace stillmoor::platform::page_files
