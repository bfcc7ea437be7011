/*
 * Builds, once per process, a temporary root holding a usable profile of each browser family. For
 * each input it swaps one fixture file for the input's bytes, runs the extension check for all
 * four browser keys, and restores the file. The slot table gives each replaceable file its name,
 * system path and usable contents. Fixture writes them at start and carries the fake session and
 * workspace that the check context needs. Each input must leave the fixture usable again, since
 * later inputs rely on every other file staying in place.
 */
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "app/browsers/browser_context.h"
#include "app/browsers/browser_tables.h"
#include "platform/fake/fake_session.h"
#include "platform/fake/fake_workspace.h"
#include "platform/file_system.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/temp_root.h"

namespace stillmoor {
namespace {

// System paths below a test user's home; they are never written as they stand, since every write
// goes through paths.resolve of the temporary root's Paths.
const std::string kSupport = "/Users/tester/Library/Application Support";
const std::string kChrome = kSupport + "/Google/Chrome";
const std::string kFirefox = kSupport + "/Firefox";
const std::string kOrion = kSupport + "/Orion";
const std::string kSafari = "/Users/tester/Library/Containers/com.apple.Safari/Data/Library/Safari";
const std::string kSafariApplication = "/Applications/Safari.app";

// Wraps a body in the XML property-list header and closing tag, so each fixture list differs only
// in its dictionary.
std::string propertyList(std::string_view body) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>)"
           "\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">" +
           std::string(body) + "</plist>\n";
}

// One file of the fixture: where it lies (a system path) and what a usable profile holds there.
// `hides` is a file that would be read first and is put aside while this one is fuzzed.
struct Slot {
    std::string_view name;
    std::string path;
    std::string contents;
    std::string hides;
};

// Built on first call and kept for the process. The fuzz entry picks from it by name or by first
// byte, and Fixture reads slot 9 directly, so reordering entries changes what a first byte picks
// and what Fixture copies.
const std::array<Slot, 11>& slots() {
    // Only the extension-preferences slot names a file to hide, the permissions store, which the
    // fuzz entry renames aside while that slot holds the input.
    static const std::array<Slot, 11> all{{
        {"Local State", kChrome + "/Local State",
         R"({"profile":{"info_cache":{"Default":{"name":"Me"}},"last_used":"Default"}})", ""},
        {"Secure Preferences", kChrome + "/Default/Secure Preferences",
         R"({"extensions":{"settings":{"blahkpjnmaflmmdpieeemenfnlhhimgn":{"state":1,"incognito":true,)"
         R"("newAllowFileAccess":true,"runtime_granted_permissions":{"scriptable_host":["<all_urls>"]}}}}})",
         ""},
        {"Preferences", kChrome + "/Default/Preferences",
         R"({"extensions":{"user_permissions":{"restricted_sites":["null"]}},"profile":{"name":"Me"}})", ""},
        {"profiles.ini", kFirefox + "/profiles.ini", "[Profile0]\nName=p\nIsRelative=1\nPath=p\n\n", ""},
        {"compatibility.ini", kFirefox + "/p/compatibility.ini",
         "[Compatibility]\nLastVersion=130.0\nLastPlatformDir=/Applications/Firefox.app/Contents/Frameworks\n", ""},
        {"extensions.json", kFirefox + "/p/extensions.json",
         R"({"addons":[{"id":"other@example.org","active":false},{"id":"extension@stillmoor.app","active":true}]})",
         ""},
        {"data.safe.bin", kFirefox + "/p/extension-store-permissions/data.safe.bin",
         "mozLz40\x01id-extension@stillmoor.app\x02{\"permissions\":[\"internal:privateBrowsingAllowed\"]}", ""},
        {"extension-preferences.json", kFirefox + "/p/extension-preferences.json",
         R"({"extension@stillmoor.app":{"permissions":["internal:privateBrowsingAllowed"],"origins":[]}})",
         kFirefox + "/p/extension-store-permissions/data.safe.bin"},
        {"profiles", kOrion + "/profiles",
         propertyList("<dict><key>profiles</key><array><dict><key>identifier</key><string>A</string></dict>"
                      "</array></dict>"),
         ""},
        {"extensions.plist", kOrion + "/Defaults/Extensions/extensions.plist",
         propertyList("<dict><key>extensions</key><dict><key>blahkpjnmaflmmdpieeemenfnlhhimgn</key><dict/>"
                      "</dict></dict>"),
         ""},
        {"Extensions.plist", kSafari + "/AppExtensions/Extensions.plist",
         propertyList("<dict><key>com.stillmoorhq.blocker-safari-ext (QZ7R4MK2XT)</key><dict>"
                      "<key>Enabled</key><true/><key>AllowInPrivateBrowsing</key><true/>"
                      "<key>GrantedPermissionOrigins</key><dict><key>http://*/*</key>"
                      "<date>2024-05-01T12:00:00Z</date><key>https://*/*</key><date>2024-05-01T12:00:00Z</date>"
                      "</dict></dict></dict>"),
         ""},
    }};
    return all;
}

// Creates any missing parent folders, then truncates and writes in binary mode, so exactly the
// given bytes land, NULs included and with no newline translation.
void write(const std::filesystem::path& path, std::string_view contents) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

// A root with a usable profile of each family, made once for the whole run.
struct Fixture {
    testing::TempRoot root;
    // Initialised from root, which is declared first and so constructed first; placing root below
    // this field would read it before it exists.
    platform::Paths paths = root.paths();
    platform::FakeSession session;
    platform::FakeWorkspace workspace;

    Fixture() {
        // Writes every slot's usable contents, then the extra files the checks read but no slot
        // replaces.
        for (const auto& slot : slots()) write(paths.resolve(slot.path), slot.contents);
        write(paths.resolve(kFirefox + "/p/prefs.js"), "user_pref(\"a\", 1);\n");
        // Orion's listed profile holds what its "Defaults" does.
        write(paths.resolve(kOrion + "/A/Extensions/extensions.plist"), slots()[9].contents);
        write(paths.resolve(kSafariApplication + "/Contents/Info.plist"),
              propertyList("<dict><key>CFBundleShortVersionString</key><string>18.0</string></dict>"));
        // The fake workspace answers the bundle identifier with the resolved application folder
        // whose Info.plist was just written.
        workspace.setApplicationPath("com.apple.Safari", paths.resolve(kSafariApplication).string());
    }

    void runChecks() {
        const browsers::ExtensionCheckContext context{{{paths, platform::realFileSystem()},
                                                       workspace,
                                                       browsers::BrowserFolders::of(paths),
                                                       browsers::PolicyPathVariables::of(paths, session)},
                                                      true};
        // A fresh state per run, so nothing one input leaves in it reaches the next; all four
        // checks share one withLock call and its data.
        browsers::BrowserState state;
        state.withLock([&](browsers::BrowserStateData& data) {
            for (std::string_view key : {"chrome", "firefox", "orion", "safari"}) {
                // The lookup's result is dereferenced unchecked, so each key here must be one it
                // finds.
                browsers::checkExtension(*browsers::findSupportedBrowser(key), context, data);
            }
        });
    }
};

}  // namespace
}  // namespace stillmoor

// The browsers' own profile files as the extension checks read them. The input's first line names
// the file it stands for (otherwise its first byte picks one); the rest replaces that file of an
// otherwise usable profile, so each reader is reached with everything before it in place.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace stillmoor;
    // Static, so the files are written once per process and each input edits them in place.
    static Fixture fixture;
    // An empty input has no first byte to pick a slot with.
    if (size == 0) return 0;
    const std::string_view input = fuzz::text(data, size);
    const auto lineEnd = input.find('\n');
    // By default the first byte picks the slot and every later byte is its contents: a first byte
    // of 25 gives 25 % 11 = 3, the slot for profiles.ini.
    const Slot* slot = &slots()[data[0] % slots().size()];
    std::string_view contents = input.substr(1);
    for (const auto& named : slots()) {
        // A first line equal to a slot name, compared case-sensitively, overrides that choice, and
        // the contents start after it. "profiles\nX" picks the slot named profiles with contents
        // "X", and "Extensions.plist" and "extensions.plist" pick different slots.
        if (lineEnd != std::string_view::npos && input.substr(0, lineEnd) == named.name) {
            slot = &named;
            contents = input.substr(lineEnd + 1);
        }
    }

    const auto path = fixture.paths.resolve(slot->path);
    // An empty hides means no file to put aside; the empty path marks that case.
    const auto hidden = slot->hides.empty() ? std::filesystem::path() : fixture.paths.resolve(slot->hides);
    // Putting the earlier-read file aside lets the reader under test be reached; this overload of
    // rename throws if the rename fails.
    if (!hidden.empty()) std::filesystem::rename(hidden, hidden.string() + ".aside");
    write(path, contents);
    fixture.runChecks();
    // Restores the usable contents, then brings the hidden file back, so the next input finds the
    // whole fixture usable again.
    write(path, slot->contents);
    if (!hidden.empty()) std::filesystem::rename(hidden.string() + ".aside", hidden);
    return 0;
}
