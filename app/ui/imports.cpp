/*
 * Reads a file the user chose to import and turns it into the one text the page receives. List
 * files are read line by line through a bounded stream reader; block-lists files are read whole
 * with a bounded read. Every failure becomes an error answer that names the file, with any bytes
 * that are not UTF-8 replaced so the answer stays valid text.
 */
#include "app/ui/imports.h"

#include <vector>

#include <nlohmann/json.hpp>

#include "app/ui/stream_reader.h"
#include "platform/read_limits.h"
#include "platform/utf8.h"
#include "shared/text_helpers.h"

namespace stillmoor::ui {
namespace {

// The page names the file, as the user chose it.
std::string shownName(const std::filesystem::path& path) { return platform::validUtf8(path.filename().string()); }

std::string notTextAnswer(const std::filesystem::path& path) { return std::string(kNotTextAnswer) + shownName(path); }

// For a file "list.txt" this gives kFileTooLargeAnswer, "list.txt", "/" and the read limit in
// decimal digits.
std::string tooLargeAnswer(const std::filesystem::path& path) {
    return std::string(kFileTooLargeAnswer) + shownName(path) + "/" +
           std::to_string(platform::read_limits::kImportedList);
}

std::string unreadableAnswer(const std::filesystem::path& path, std::string_view reason) {
    return std::string(kUnreadableAnswer) + shownName(path) + "/" + platform::validUtf8(reason);
}

}  // namespace

std::optional<std::string> readListFile(const platform::FileSystem& files, const std::filesystem::path& path,
                                        ListImport kind) {
    auto reader = StreamReader::open(files, path, platform::read_limits::kImportedList);
    // No reader means no answer at all, not an error text.
    if (!reader) return std::nullopt;
    nlohmann::json entries = nlohmann::json::array();
    std::size_t count = 0;
    for (const auto& line : *reader) {
        const auto entry = shared::trimWhiteSpace(line.text);
        if (entry.empty()) continue;
        // Counting goes on past the limit for both kinds, so the too-large check below sees the
        // true count; only websites stop storing entries there.
        ++count;
        if (kind == ListImport::websites && count > kMaxListEntries) continue;
        if (line.utf8) {
            entries.push_back(entry);
        } else {
            entries.push_back({{"notUtf8", entry}});
        }
    }
    reader->close();
    // A failure replaces every entry already collected, so the page never gets a partial list.
    switch (reader->failure()) {
        case StreamReader::Failure::notText:
            entries = {notTextAnswer(path)};
            break;
        case StreamReader::Failure::tooLarge:
            entries = {tooLargeAnswer(path)};
            break;
        case StreamReader::Failure::unreadable:
            entries = {unreadableAnswer(path, reader->reason())};
            break;
        case StreamReader::Failure::none:
            // With 5001 non-empty lines, either kind answers ["error:list-too-large"];
            // applications keep all lines while reading but still get this answer.
            if (count > kMaxListEntries) entries = {"error:list-too-large"};
            break;
    }
    try {
        return entries.dump();
    } catch (const nlohmann::json::exception&) {
        // Every text is UTF-8 by now, so this is not expected; the page still hears of it.
        return R"(["error:list-invalid"])";
    }
}

std::optional<std::string> readBlocksFile(const platform::FileSystem& fileSystem, const std::filesystem::path& path) {
    static const std::string kInvalid = "error:blocks-invalid";
    const auto file = fileSystem.readBounded(path, platform::read_limits::kImportedList);
    switch (file.failure) {
        case platform::ReadFailure::none:
            break;
        case platform::ReadFailure::missing:
            // Only a missing file gives no answer; a path that is not a file gets the invalid
            // answer instead.
            return std::nullopt;
        case platform::ReadFailure::tooLarge:
            return tooLargeAnswer(path);
        case platform::ReadFailure::failed:
            return unreadableAnswer(path, file.reason);
        case platform::ReadFailure::notAFile:
            return kInvalid;
    }
    const auto& text = file.contents;
    // The whole file is one document: a part that is not text leaves nothing to take.
    if (!shared::isValidUtf8(*text) || text->find('\0') != std::string::npos) return notTextAnswer(path);
    std::string_view content = *text;
    // The mark is removed before trimming, so white space right after it is trimmed too.
    if (content.starts_with(kByteOrderMark)) content.remove_prefix(kByteOrderMark.size());
    const auto trimmed = shared::trimWhiteSpace(content);
    // Only the opening brace is checked here; the trimmed text is returned as it is.
    if (!shared::startsWith(trimmed, shared::Prefix{"{"})) return kInvalid;
    return std::string(trimmed);
}

}  // namespace stillmoor::ui
