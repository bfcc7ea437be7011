/*
 * Tests how `findChromiumProfile` picks a profile from Chrome's Local State. A listed `last_used`
 * profile wins. Otherwise the candidate whose History file changed last wins, with ties and
 * history-less profiles going to the first candidate. Candidates are the `info_cache` entries plus
 * "Guest Profile" when its folder exists; login-staging and the system entries are never picked. A
 * Local State that can't be read or lacks an object `info_cache` gives no profile.
 */
#include "app/browsers/chromium_profile.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "tests/app/browsers/browser_fixture.h"

namespace stillmoor::browsers {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFolder = "/Users/tester/Library/Application Support/Google/Chrome";

class ChromiumProfileTest : public BrowserFixture {
protected:
    void localState(const nlohmann::json& json) { writeJson(at(std::string(kFolder) + "/Local State"), json); }
    // A profile folder whose "History" changed at `minutes` past a fixed hour.
    void history(const std::string& profile, int minutes) {
        // Base is two hours back, so every offset of up to 59 minutes stays in the past and a
        // larger offset means newer history.
        auto file = at(std::string(kFolder) + "/" + profile + "/History");
        testing::writeFile(file, "");
        fs::last_write_time(file, base_ + std::chrono::minutes(minutes));
    }
    std::optional<std::string> find() { return findChromiumProfile({paths, fileSystem}, kFolder); }

    // Builds `{"profile": {"info_cache": ..., "last_used": ...}}`, leaving out `last_used` when
    // none is given.
    static nlohmann::json listing(const nlohmann::json& infoCache, std::optional<std::string> lastUsed = std::nullopt) {
        nlohmann::json profile{{"info_cache", infoCache}};
        if (lastUsed) profile["last_used"] = *lastUsed;
        return {{"profile", profile}};
    }

private:
    const fs::file_time_type base_ = fs::file_time_type::clock::now() - std::chrono::hours(2);
};

const nlohmann::json kThreeProfiles = {
    {"Default", {{"name", "Person 1"}}}, {"Profile 1", {{"name", "Work"}}}, {"Profile 2", {{"name", "Play"}}}};

TEST_F(ChromiumProfileTest, LastUsedListedProfileWinsOverNewerHistory) {
    history("Default", 10);
    history("Profile 1", 50);
    history("Profile 2", 30);
    localState(listing(kThreeProfiles, "Profile 2"));
    EXPECT_EQ(find(), "Profile 2");
}

TEST_F(ChromiumProfileTest, LastUsedThatIsNoCandidateLeavesItToTheNewestHistory) {
    history("Default", 10);
    history("Profile 1", 50);
    history("Profile 2", 30);
    history("login-staging", 59);
    history("System", 58);
    auto profiles = kThreeProfiles;
    profiles["login-staging"] = {{"name", "Staging"}};
    profiles["System"] = {{"name", "__ARC_SYSTEM_PROFILE"}};
    // Even with the newest History, "login-staging" and the "System" entry are skipped, and an
    // unlisted or empty `last_used` is ignored; "Profile 1", at 50 minutes, wins.
    for (const char* lastUsed : {"login-staging", "System", "Unlisted", ""}) {
        localState(listing(profiles, std::string(lastUsed)));
        EXPECT_EQ(find(), "Profile 1") << lastUsed;
    }
    profiles["System"] = {{"name", "__DIA_SYSTEM_PROFILE"}};
    auto numbered = listing(profiles);
    // A number as `last_used` counts as none.
    numbered["profile"]["last_used"] = 5;
    localState(numbered);
    EXPECT_EQ(find(), "Profile 1");
}

TEST_F(ChromiumProfileTest, GuestProfileCountsWhenItsFolderExists) {
    history("Default", 10);
    history("Guest Profile", 5);
    localState(listing(kThreeProfiles, "Guest Profile"));
    EXPECT_EQ(find(), "Guest Profile");
    // Newest history decides without "last_used".
    history("Guest Profile", 40);
    localState(listing(kThreeProfiles));
    EXPECT_EQ(find(), "Guest Profile");
}

TEST_F(ChromiumProfileTest, ProfileWithoutHistoryHasTheDistantPast) {
    // Without any history the first candidate is taken; one real date beats them all.
    localState(listing(kThreeProfiles));
    // nlohmann::json orders keys alphabetically, so "Default" is listed first and is taken when
    // every date is equal.
    EXPECT_EQ(find(), "Default");
    history("Profile 2", 1);
    EXPECT_EQ(find(), "Profile 2");
    // It is still the profile when it was used last.
    localState(listing(kThreeProfiles, "Profile 1"));
    EXPECT_EQ(find(), "Profile 1");
    // The guest folder alone is a candidate too.
    localState(listing(nlohmann::json::object()));
    fs::create_directories(at(std::string(kFolder) + "/Guest Profile"));
    EXPECT_EQ(find(), "Guest Profile");
}

TEST_F(ChromiumProfileTest, EqualDatesGoToTheFirstCandidate) {
    history("Default", 20);
    history("Profile 1", 20);
    localState(listing(kThreeProfiles));
    EXPECT_EQ(find(), "Default");
}

TEST_F(ChromiumProfileTest, NoUsableLocalStateGivesNoProfile) {
    history("Default", 10);
    EXPECT_FALSE(find());
    // Each text either isn't JSON or lacks an object `profile.info_cache`; a bare `last_used`
    // isn't enough.
    const std::string unusable[] = {
        "not json",
        "[]",
        "{}",
        R"({"profile": []})",
        R"({"profile": {}})",
        R"({"profile": {"info_cache": []}})",
        R"({"profile": {"last_used": "Default"}})",
    };
    for (const auto& text : unusable) {
        testing::writeFile(at(std::string(kFolder) + "/Local State"), text);
        EXPECT_FALSE(find()) << text;
    }
    localState(listing(kThreeProfiles));
    // A failed read gives no profile, even from a valid file.
    fileSystem.fail(platform::FileOperation::read);
    EXPECT_FALSE(find());
}

}  // namespace
}  // namespace stillmoor::browsers
