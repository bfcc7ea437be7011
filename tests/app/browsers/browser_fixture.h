#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/browsers/browser_context.h"
#include "app/browsers/browser_state.h"
#include "app/browsers/browser_tables.h"
#include "platform/fake/fake_file_system.h"
#include "platform/fake/fake_session.h"
#include "platform/fake/fake_workspace.h"
#include "tests/support/property_list_files.h"
#include "tests/support/temp_root.h"

namespace stillmoor::browsers {

// What a check found: its result and the problem it left under its key.
struct CheckOutcome {
    bool usable;
    std::optional<ExtensionProblem> problem;
    bool operator==(const CheckOutcome&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const CheckOutcome& outcome) {
    out << (outcome.usable ? "usable" : "not usable");
    if (outcome.problem) out << " " << nlohmann::json(*outcome.problem).dump();
    return out;
}

inline const CheckOutcome kUsable{true, std::nullopt};
// Nothing to fault: the extension was not found.
inline const CheckOutcome kMissing{false, std::nullopt};

// The test user's application support folder, where every browser keeps its profiles.
inline const std::string kSupport = "/Users/tester/Library/Application Support";
// The extension's identifier in the Chromium family's stores.
inline constexpr std::string_view kChromeId = "blahkpjnmaflmmdpieeemenfnlhhimgn";

// A temporary root with the user "tester", a recording workspace whose applications the test
// installs, and fresh browser state. Files are real, behind a wrapper that fails on request.
class BrowserFixture : public ::testing::Test {
protected:
    BrowserFixture() : oldUmask_(::umask(022)) {}
    ~BrowserFixture() override { ::umask(oldUmask_); }

    BrowserEnvironment environment() {
        return {{paths, fileSystem}, workspace, BrowserFolders::of(paths), PolicyPathVariables::of(paths, session)};
    }
    ExtensionCheckContext checkContext(bool forceAllowFile = false) { return {environment(), forceAllowFile}; }

    // Runs the check of the browser with this key as its callers do, under the state's lock.
    bool check(std::string_view key, bool forceAllowFile = false) {
        const SupportedBrowser* browser = findSupportedBrowser(key);
        EXPECT_NE(browser, nullptr) << key;
        if (!browser) return false;
        auto context = checkContext(forceAllowFile);
        return state.withLock([&](BrowserStateData& data) { return checkExtension(*browser, context, data); });
    }

    // Runs one check and takes the problem it left under `key`, if any; its OK flag must match.
    CheckOutcome run(std::string_view key, bool forceAllowFile = false) {
        bool usable = check(key, forceAllowFile);
        auto problem = state.withLock([&](BrowserStateData& data) -> std::optional<ExtensionProblem> {
            EXPECT_EQ(data.okFlag(key), usable);
            auto found = data.extensionProblems.find(key);
            if (found == data.extensionProblems.end()) return std::nullopt;
            auto value = found->second;
            data.extensionProblems.clear();
            return value;
        });
        return {usable, problem};
    }

    // A path as the system names it ("/Users/tester/..."), under the root.
    std::filesystem::path at(std::string_view systemPath) const { return paths.resolve(systemPath); }
    // A path under the user's Application Support folder.
    std::filesystem::path userSupport(std::string_view rest) const {
        return at("/Users/tester/Library/Application Support" + std::string(rest));
    }

    // An application bundle with this identifier, found through the workspace; returns its path.
    std::filesystem::path install(const std::string& identifier, std::string_view infoDictionary = "<dict/>") {
        auto bundle = at("/Applications/" + identifier + ".app");
        testing::writeFile(bundle / "Contents" / "Info.plist", testing::xmlPropertyList(infoDictionary));
        workspace.setApplicationPath(identifier, bundle.string());
        return bundle;
    }

    static void writeJson(const std::filesystem::path& path, const nlohmann::json& json) {
        testing::writeFile(path, json.dump());
    }

    testing::TempRoot root;
    platform::Paths paths = root.paths();
    platform::FailingFileSystem fileSystem;
    platform::FakeWorkspace workspace;
    platform::FakeSession session;
    BrowserState state;

private:
    mode_t oldUmask_;
};

}  // namespace stillmoor::browsers
