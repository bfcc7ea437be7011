#include "app/ui/imports.h"

#include <vector>

#include <nlohmann/json.hpp>

#include "app/ui/stream_reader.h"
#include "platform/read_limits.h"
#include "shared/text_helpers.h"

namespace stillmoor::ui {

std::optional<std::string> readListFile(const platform::FileSystem& files, const std::filesystem::path& path,
                                        ListImport kind) {
    auto reader = StreamReader::open(files, path, platform::read_limits::kImportedList);
    if (!reader) return std::nullopt;
    std::vector<std::string> entries;
    std::size_t count = 0;
    for (const auto& line : *reader) {
        const auto entry = shared::trimWhiteSpace(line);
        if (entry.empty()) continue;
        ++count;
        if (kind == ListImport::applications || count <= kMaxListEntries) entries.emplace_back(entry);
    }
    reader->close();
    if (count > kMaxListEntries || reader->failed()) entries = {"error:list-too-large"};
    try {
        return nlohmann::json(entries).dump();
    } catch (const nlohmann::json::exception&) {
        // Lines are checked UTF-8, so this is not expected; the page still hears of it.
        return R"(["error:list-invalid"])";
    }
}

std::optional<std::string> readBlocksFile(const platform::FileSystem& fileSystem, const std::filesystem::path& path) {
    static const std::string kInvalid = "error:blocks-invalid";
    if (!fileSystem.exists(path)) return std::nullopt;
    const auto text = fileSystem.read(path, platform::read_limits::kImportedList);
    if (!text || !shared::isValidUtf8(*text)) return kInvalid;
    std::string_view content = *text;
    if (content.starts_with(kByteOrderMark)) content.remove_prefix(kByteOrderMark.size());
    const auto trimmed = shared::trimWhiteSpace(content);
    if (!shared::startsWith(trimmed, shared::Prefix{"{"})) return kInvalid;
    return std::string(trimmed);
}

}  // namespace stillmoor::ui
