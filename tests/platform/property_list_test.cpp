#include "platform/property_list.h"

#include <plist/plist.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/scoped_time_zone.h"
#include "tests/support/property_list_files.h"
#include "tests/support/temp_root.h"

namespace stillmoor::platform {
namespace {

constexpr std::string_view kXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key><string>org.mozilla.firefox</string>
  <key>count</key><integer>42</integer>
  <key>negative</key><integer>-7</integer>
  <key>large</key><integer>9007199254740993</integer>
  <key>ratio</key><real>0.5</real>
  <key>on</key><true/>
  <key>off</key><false/>
  <key>when</key><date>2024-05-01T12:00:00Z</date>
  <key>blob</key><data>aGVsbG8=</data>
  <key>list</key>
  <array>
    <string>a &amp; b</string>
    <dict><key>nested</key><string>Zürich</string></dict>
    <array/>
  </array>
  <key>empty</key><dict/>
</dict>
</plist>
)";

const nlohmann::json kExpected = {
    {"CFBundleIdentifier", "org.mozilla.firefox"},
    {"count", 42},
    {"negative", -7},
    {"large", 9007199254740993LL},
    {"ratio", 0.5},
    {"on", true},
    {"off", false},
    {"when", "2024-05-01T12:00:00Z"},
    {"blob", "aGVsbG8="},
    {"list", {"a & b", {{"nested", "Zürich"}}, nlohmann::json::array()}},
    {"empty", nlohmann::json::object()},
};

std::string toBinary(std::string_view xml) {
    plist_t root = nullptr;
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
    EXPECT_NE(root, nullptr);
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    std::string binary(bytes, length);
    std::free(bytes);
    plist_free(root);
    return binary;
}

TEST(PropertyList, XmlAndBinaryFormsReadToTheSameJsonInAnyZone) {
    for (const char* zone : {"Europe/Berlin", "America/New_York"}) {
        ScopedTimeZone scoped(zone);
        EXPECT_EQ(parsePropertyList(kXml), kExpected) << zone;
        auto binary = toBinary(kXml);
        ASSERT_TRUE(binary.starts_with("bplist00"));
        EXPECT_EQ(parsePropertyList(binary), kExpected) << zone;
    }
}

TEST(PropertyList, FileIsReadWhateverItsForm) {
    testing::TempRoot root;
    auto xmlFile = root.path() / "Info.plist";
    auto binaryFile = root.path() / "prefs.plist";
    std::ofstream(xmlFile) << kXml;
    std::ofstream(binaryFile, std::ios::binary) << toBinary(kXml);
    EXPECT_EQ(readPropertyListFile(xmlFile), kExpected);
    EXPECT_EQ(readPropertyListFile(binaryFile), kExpected);
    EXPECT_FALSE(readPropertyListFile(root.path() / "missing.plist"));
}

TEST(PropertyList, TypedFormKeepsDatesAndDataApartFromStringsInBothForms) {
    for (const std::string& bytes : {std::string(kXml), toBinary(kXml)}) {
        auto typed = parseTypedPropertyList(bytes);
        ASSERT_TRUE(typed);
        EXPECT_TRUE(isPropertyListDate(typed->at("when")));
        const auto& when = typed->at("when").get_binary();
        EXPECT_EQ(std::string(when.begin(), when.end()), "2024-05-01T12:00:00Z");
        const auto& blob = typed->at("blob").get_binary();
        EXPECT_EQ(std::string(blob.begin(), blob.end()), "hello");
        EXPECT_FALSE(isPropertyListDate(typed->at("blob")));
        EXPECT_FALSE(isPropertyListDate(typed->at("CFBundleIdentifier")));
        auto rest = *typed;
        rest.erase("when");
        rest.erase("blob");
        auto expected = kExpected;
        expected.erase("when");
        expected.erase("blob");
        EXPECT_EQ(rest, expected);
    }
    EXPECT_FALSE(parseTypedPropertyList("not a property list"));
}

// A binary list written by hand, for what writers never write: the objects in order (the first
// is the top), each up to 255 bytes in, with one-byte offsets and references.
std::string binaryList(const std::vector<std::string>& objects) {
    std::string list = "bplist00";
    std::string offsets;
    for (const auto& object : objects) {
        offsets += static_cast<char>(list.size());
        list += object;
    }
    const auto table = static_cast<char>(list.size());
    list += offsets;
    list += std::string(6, '\0') + "\x01\x01";                         // offset and reference sizes
    list += std::string(7, '\0') + static_cast<char>(objects.size());  // number of objects
    list += std::string(8, '\0');                                      // the top object
    list += std::string(7, '\0') + table;                              // where the offsets are
    return list;
}

TEST(PropertyList, TextsThatAreNotUtf8AreReadWithReplacementCharacters) {
    // A dictionary of one entry whose key and value are one-byte texts with bytes that are not UTF-8.
    auto json = parsePropertyList(binaryList({"\xD1\x01\x02", "\x55name\xff",
                                              "\x54"
                                              "Caf\xc3"}));
    ASSERT_TRUE(json);
    EXPECT_EQ(*json, (nlohmann::json{{"name\uFFFD", "Caf\uFFFD"}}));
    EXPECT_NO_THROW(json->dump());
}

TEST(PropertyList, BinaryListWithAUtf16TextHoldingNulIsAbsent) {
    using namespace std::string_literals;
    // Keys and a value in UTF-16: "ab" reads; "a", U+0000 as a key would stop the library.
    EXPECT_EQ(parsePropertyList(binaryList({"\xD1\x01\x02", "\x62\0a\0b"s, "\x61\0x"s})),
              (nlohmann::json{{"ab", "x"}}));
    EXPECT_FALSE(parsePropertyList(binaryList({"\xD1\x01\x02", "\x62\0a\0\0"s, "\x51x"})));
    EXPECT_FALSE(parsePropertyList(binaryList({"\xD1\x01\x02", "\x6F\x10\x02\0a\0\0"s, "\x51x"})));
}

TEST(PropertyList, WhatIsNotAPropertyListIsAbsent) {
    auto binary = toBinary(kXml);
    const std::string cases[] = {
        "",
        "not a property list",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>",
        "bplist00",
        binary.substr(0, binary.size() / 2),
    };
    for (const auto& bytes : cases) EXPECT_FALSE(parsePropertyList(bytes)) << bytes;
}

// 100,000 nested arrays in an application's Info.plist once took the stack of the agent: in its
// own reading when the list was XML, in the library's when it was binary.
TEST(PropertyList, ListsNestedBeyondTheBoundAreAbsentInBothForms) {
    const nlohmann::json innermost = nlohmann::json::array();
    auto nested = [&](std::size_t depth) {
        nlohmann::json value = innermost;
        for (std::size_t i = 1; i < depth; ++i) value = nlohmann::json::array({std::move(value)});
        return value;
    };
    EXPECT_EQ(parsePropertyList(testing::deepXmlPropertyList(kMostJsonNesting)), nested(kMostJsonNesting));
    EXPECT_EQ(parsePropertyList(testing::deepBinaryPropertyList(kMostJsonNesting - 1)), nested(kMostJsonNesting));
    for (std::size_t depth : {kMostJsonNesting + 1, std::size_t{100'000}}) {
        EXPECT_FALSE(parsePropertyList(testing::deepXmlPropertyList(depth))) << depth;
        EXPECT_FALSE(parsePropertyList(testing::deepBinaryPropertyList(depth))) << depth;
    }
    // Comments and character data are no nesting; tags inside them are not counted.
    std::string commented = "<!--";
    for (int i = 0; i < 1000; ++i) commented += "<array>";
    EXPECT_EQ(parsePropertyList(testing::xmlPropertyList(commented + "--><array><dict/></array>")),
              nlohmann::json::array({nlohmann::json::object()}));
}

TEST(PropertyList, BinaryListsWhoseObjectsStandForBillionsOrForThemselvesAreAbsent) {
    // Forty arrays, each holding the next twice: 2^40 arrays to a reader that follows references.
    EXPECT_FALSE(parsePropertyList(testing::deepBinaryPropertyList(40, 2)));
    EXPECT_TRUE(parsePropertyList(testing::deepBinaryPropertyList(10, 2)));
    // An array that holds itself.
    EXPECT_FALSE(parsePropertyList(binaryList({std::string("\xA1\x00", 2)})));
}

}  // namespace
}  // namespace stillmoor::platform
