/*
 * Builds property list fixtures and writes them to disk. xmlPropertyList wraps a body in the XML
 * header and plist element, and deepXmlPropertyList nests arrays inside it. libplist converts XML
 * to the binary form, while deepBinaryPropertyList writes the binary bytes by hand so that one
 * array can be referenced many times.
 */
#include "tests/support/property_list_files.h"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace stillmoor::testing {

void writeFile(const std::filesystem::path& path, std::string_view contents) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    // Checked after the write, so a failure to open and a failure to write both throw.
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

std::string xmlPropertyList(std::string_view body) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
)" + std::string(body) +
           "\n</plist>\n";
}

std::string binaryPropertyList(std::string_view xml) {
    plist_t root = nullptr;
    plist_from_xml(xml.data(), static_cast<std::uint32_t>(xml.size()), &root);
    // libplist leaves root null when the text does not parse, so nothing needs freeing on this
    // path.
    if (!root) throw std::invalid_argument("not an XML property list");
    std::unique_ptr<void, void (*)(plist_t)> owned(root, plist_free);
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    std::unique_ptr<char, void (*)(void*)> ownedBytes(bytes, std::free);
    return std::string(bytes, length);
}

std::string deepXmlPropertyList(std::size_t depth) {
    std::string body;
    // Each level adds the 7 bytes of "<array>" and the 8 of "</array>".
    body.reserve(depth * 15);
    for (std::size_t i = 0; i < depth; ++i) body += "<array>";
    for (std::size_t i = 0; i < depth; ++i) body += "</array>";
    return xmlPropertyList(body);
}

std::string deepBinaryPropertyList(std::size_t depth, std::size_t references) {
    auto bigEndian = [](std::string& out, std::uint64_t value, int size) {
        for (int shift = (size - 1) * 8; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
    };
    constexpr int kSize = 4;  // of every reference and offset
    std::string bytes = "bplist00";
    std::vector<std::uint64_t> offsets;
    // With depth 2 and references 3: object 0 at offset 8 is a marker and three 4-byte references
    // to object 1 (13 bytes). Object 1 at 21 refers to object 2 in the same way, the empty object
    // 2 sits at 34, and the offset table starts at 35.
    for (std::size_t i = 0; i <= depth; ++i) {
        offsets.push_back(bytes.size());
        const std::size_t count = i < depth ? references : 0;
        if (count < 15) {
            bytes += static_cast<char>(0xA0 | count);
        } else {
            bytes += static_cast<char>(0xAF);
            bytes += static_cast<char>(0x12);  // the count as a 4-byte integer
            bigEndian(bytes, count, 4);
        }
        for (std::size_t r = 0; r < count; ++r) bigEndian(bytes, i + 1, kSize);
    }
    const std::uint64_t table = bytes.size();
    for (auto offset : offsets) bigEndian(bytes, offset, kSize);
    // The trailer: six unused bytes, the offset and reference sizes, the object count, top object
    // 0, then where the offset table starts.
    bytes += std::string(6, '\0');
    bytes += static_cast<char>(kSize);
    bytes += static_cast<char>(kSize);
    bigEndian(bytes, offsets.size(), 8);
    bigEndian(bytes, 0, 8);
    bigEndian(bytes, table, 8);
    return bytes;
}

}  // namespace stillmoor::testing
