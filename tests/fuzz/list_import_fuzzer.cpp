#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/ui/imports.h"
#include "app/ui/stream_reader.h"
#include "platform/file_system.h"
#include "platform/read_limits.h"
#include "platform/utf8.h"
#include "shared/text_helpers.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/temp_root.h"

namespace stillmoor {
namespace {

using Line = ui::StreamReader::Line;

// What the reader must give: for a file that is no text (a UTF-16 byte-order mark at its start, a
// NUL byte) nothing but the failure; otherwise after a UTF-8 byte-order mark at the start, its
// lines split at each delimiter, no empty line after a last delimiter, each line that is not UTF-8
// with U+FFFD for its ill-formed bytes and marked.
struct Expected {
    std::vector<Line> lines;
    bool notText = false;
};

Expected expectedLines(std::string_view bytes, std::string_view delimiter) {
    Expected expected;
    expected.notText =
        bytes.find('\0') != std::string_view::npos || bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
    if (bytes.starts_with(ui::kByteOrderMark)) bytes.remove_prefix(ui::kByteOrderMark.size());
    while (!bytes.empty()) {
        const auto end = bytes.find(delimiter);
        const auto line = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + delimiter.size());
        const bool utf8 = shared::isValidUtf8(line);
        expected.lines.push_back({utf8 ? std::string(line) : platform::validUtf8(line), utf8});
    }
    return expected;
}

// The reader gives the expected lines; for a file that is no text, it fails so, having given at
// most the first of its lines.
void checkReader(const std::filesystem::path& file, std::string delimiter, std::size_t chunkSize,
                 const Expected& expected) {
    auto reader = ui::StreamReader::open(platform::realFileSystem(), file, platform::read_limits::kImportedList,
                                         std::move(delimiter), chunkSize);
    if (!reader) std::abort();
    std::vector<Line> lines;
    for (const auto& line : *reader) lines.push_back(line);
    reader->close();
    if (reader->nextLine()) std::abort();  // nothing after close
    if (expected.notText) {
        if (reader->failure() != ui::StreamReader::Failure::notText) std::abort();
        if (lines.size() > expected.lines.size() || !std::equal(lines.begin(), lines.end(), expected.lines.begin()))
            std::abort();
    } else if (reader->failure() != ui::StreamReader::Failure::none || lines != expected.lines) {
        std::abort();
    }
}

// What the page must receive for a list file named `name` that the reader reads as `expected`.
std::string expectedList(const Expected& expected, std::string_view name) {
    if (expected.notText) return nlohmann::json::array({std::string(ui::kNotTextAnswer) + std::string(name)}).dump();
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& [text, utf8] : expected.lines) {
        const auto entry = shared::trimWhiteSpace(text);
        if (entry.empty()) continue;
        if (utf8) {
            entries.push_back(entry);
        } else {
            entries.push_back({{"notUtf8", entry}});
        }
    }
    if (entries.size() > ui::kMaxListEntries) entries = {"error:list-too-large"};
    return entries.dump();
}

}  // namespace
}  // namespace stillmoor

// A chosen file's bytes as the list and block-list imports read them: line by line in chunks (the
// import's 4096 bytes, and chunks small enough that delimiters and characters straddle them, also
// with a two-byte delimiter), as a website or application list, and as a block-lists file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace stillmoor;
    static const testing::TempRoot root;
    const auto file = root.path() / "chosen.txt";
    const std::string_view bytes = fuzz::text(data, size);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) std::abort();
    }

    const auto lines = expectedLines(bytes, "\n");
    for (std::size_t chunkSize : {std::size_t{4096}, std::size_t{1}, std::size_t{3}})
        checkReader(file, "\n", chunkSize, lines);
    const auto crlfLines = expectedLines(bytes, "\r\n");
    for (std::size_t chunkSize : {std::size_t{4096}, std::size_t{1}, std::size_t{2}})
        checkReader(file, "\r\n", chunkSize, crlfLines);

    const auto list = expectedList(lines, file.filename().string());
    if (ui::readListFile(platform::realFileSystem(), file, ui::ListImport::websites) != list) std::abort();
    if (ui::readListFile(platform::realFileSystem(), file, ui::ListImport::applications) != list) std::abort();

    const auto blocks = ui::readBlocksFile(platform::realFileSystem(), file);
    if (!blocks) std::abort();
    if (shared::isValidUtf8(bytes) && bytes.find('\0') == std::string_view::npos) {
        if (!(*blocks == "error:blocks-invalid" || blocks->starts_with('{'))) std::abort();
    } else if (*blocks != std::string(ui::kNotTextAnswer) + "chosen.txt") {
        std::abort();
    }
    return 0;
}
