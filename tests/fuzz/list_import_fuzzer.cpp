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
#include "shared/text_helpers.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/temp_root.h"

namespace stillmoor {
namespace {

// The lines the reader must give: split at each delimiter, no empty line after a last delimiter,
// up to the first line that is not UTF-8.
std::vector<std::string> expectedLines(std::string_view bytes, std::string_view delimiter) {
    std::vector<std::string> lines;
    while (!bytes.empty()) {
        const auto end = bytes.find(delimiter);
        const auto line = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + delimiter.size());
        if (!shared::isValidUtf8(line)) break;
        lines.emplace_back(line);
    }
    return lines;
}

std::vector<std::string> readLines(const std::filesystem::path& file, std::string delimiter, std::size_t chunkSize) {
    auto reader = ui::StreamReader::open(platform::realFileSystem(), file, platform::read_limits::kImportedList,
                                         std::move(delimiter), chunkSize);
    if (!reader) std::abort();
    std::vector<std::string> lines;
    for (const auto& line : *reader) lines.push_back(line);
    reader->close();
    if (reader->nextLine()) std::abort();  // nothing after close
    return lines;
}

// What the page must receive for a list file whose lines are `lines`.
std::string expectedList(const std::vector<std::string>& lines) {
    std::vector<std::string> entries;
    for (const auto& line : lines) {
        if (const auto entry = shared::trimWhiteSpace(line); !entry.empty()) entries.emplace_back(entry);
    }
    if (entries.size() > ui::kMaxListEntries) entries = {"error:list-too-large"};
    return nlohmann::json(entries).dump();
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
    for (std::size_t chunkSize : {std::size_t{4096}, std::size_t{1}, std::size_t{3}}) {
        if (readLines(file, "\n", chunkSize) != lines) std::abort();
    }
    const auto crlfLines = expectedLines(bytes, "\r\n");
    for (std::size_t chunkSize : {std::size_t{4096}, std::size_t{1}, std::size_t{2}}) {
        if (readLines(file, "\r\n", chunkSize) != crlfLines) std::abort();
    }

    const auto list = expectedList(lines);
    if (ui::readListFile(platform::realFileSystem(), file, ui::ListImport::websites) != list) std::abort();
    if (ui::readListFile(platform::realFileSystem(), file, ui::ListImport::applications) != list) std::abort();

    const auto blocks = ui::readBlocksFile(platform::realFileSystem(), file);
    if (!blocks || !(*blocks == "error:blocks-invalid" || blocks->starts_with('{'))) std::abort();
    return 0;
}
