/*
 * Checks whether the blocker's add-on is usable in a Gecko browser by reading the files of its
 * profiles. "profiles.ini" is split into sections at empty lines, and each section's Path and Name
 * become a candidate when its "compatibility.ini" shows that the browser's own application ran it
 * last, dated by "prefs.js". The newest candidate's "extensions.json" decides whether the add-on
 * is present and active, and the first permission file that exists decides whether it may run in
 * private windows. The verdict goes into the browser's OK flag, and a fixable problem into its
 * problem entry, which the installation actions read to choose the help page and the profile.
 */
#include "app/browsers/gecko_check.h"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/browsers/browser_tables.h"
#include "platform/read_limits.h"
#include "shared/text_helpers.h"

namespace stillmoor::browsers {
namespace {

using Json = nlohmann::json;

// The permission that allows the add-on in private windows; it is looked for in both kinds of
// permission file.
constexpr std::string_view kPrivateBrowsingPermission = "internal:privateBrowsingAllowed";

// A profile that this browser ran last, with the date its preferences were written.
struct CandidateProfile {
    std::string path;
    std::string name;
    Date lastUsed;
};

// The length of the line break at `at`, 0 when none begins there.
std::size_t lineBreakAt(std::string_view text, std::size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    // A carriage return followed by a line feed is one break of length 2; a line feed, vertical
    // tab or form feed is one byte.
    if (c == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    if (c >= '\n' && c <= '\f') return 1;
    // The multi-byte breaks are matched by their UTF-8 encodings, which is sound because readText
    // accepts only valid UTF-8.
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("\xC2\x85")) return 2;                                          // next line
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) return 3;  // line, paragraph
    return 0;
}

std::optional<std::string> readText(const BrowserFiles& files, const std::string& systemPath) {
    // Reads within the browser-file read limit; a file that is unreadable or not valid UTF-8 gives
    // no text.
    auto text = files.fileSystem.read(files.at(systemPath), platform::read_limits::kBrowserFile);
    if (!text || !shared::isValidUtf8(*text)) return std::nullopt;
    return text;
}

// This browser's application was the last to run the profile: once per qualifying line of its
// "compatibility.ini", the profile joins the candidates dated by its "prefs.js".
void addIfRanLast(const GeckoFamily& browser, const BrowserFiles& files, const std::string& path,
                  const std::string& name, std::vector<CandidateProfile>& candidates) {
    // Both files must exist, and no candidate is added when "prefs.js" has no modification time.
    if (!files.exists(path + "/compatibility.ini") || !files.exists(path + "/prefs.js")) return;
    auto compatibility = readText(files, path + "/compatibility.ini");
    if (!compatibility) return;
    for (auto line : profileFileLines(*compatibility)) {
        if (!shared::startsWith(line, shared::Prefix{"LastPlatformDir="})) continue;
        // A line qualifies when any of the browser's application names appears anywhere in it;
        // duplicate candidates share a date and so cannot change the choice.
        bool ranHere = std::any_of(browser.applications.begin(), browser.applications.end(),
                                   [&](std::string_view application) { return line.find(application) != line.npos; });
        if (!ranHere) continue;
        if (auto date = files.fileSystem.modificationTime(files.at(path + "/prefs.js"))) {
            candidates.push_back({path, name, *date});
        }
    }
}

std::vector<CandidateProfile> candidateProfiles(const GeckoFamily& browser, const BrowserFiles& files,
                                                const std::string& base) {
    std::vector<CandidateProfile> candidates;
    auto profiles = readText(files, base + "/profiles.ini");
    if (!profiles) return candidates;
    std::string path;
    std::string name;
    // Closing a section clears both fields, so one section's Name never pairs with the next
    // section's Path; a section without Path adds nothing.
    auto endSection = [&] {
        if (!path.empty()) addIfRanLast(browser, files, path, name, candidates);
        path.clear();
        name.clear();
    };
    for (auto line : profileFileLines(*profiles)) {
        if (shared::startsWith(line, shared::Prefix{"Name="})) {
            // substr(5) drops the five characters of "Name=", and likewise "Path=" below.
            name = line.substr(5);
        } else if (shared::startsWith(line, shared::Prefix{"Path="})) {
            auto value = line.substr(5);
            // Absolute paths are kept as they are; a relative "Path=Profiles/abc" becomes base +
            // "/Profiles/abc".
            path = value.starts_with('/') ? std::string(value) : base + "/" + std::string(value);
        } else if (line.empty()) {
            endSection();
        }
    }
    // The last section ends with the file, line break or not.
    endSection();
    return candidates;
}

// The add-on in the registry: absent when the registry has no such entry; the registry itself
// absent (a pass) when it cannot be read.
enum class Registry { unreadable, addonMissing, inactive, active };

Registry readRegistry(const BrowserFiles& files, const std::string& profile) {
    auto document = readJsonFile(files, profile + "/extensions.json");
    // When no document is returned, the check passes.
    if (!document) return Registry::unreadable;
    const Json& json = *document;
    // A registry that is not an object, is empty, or has an addons entry that is not an array of
    // objects counts as missing the add-on.
    if (!json.is_object() || json.empty()) return Registry::addonMissing;
    auto addons = json.find("addons");
    if (addons == json.end() || !addons->is_array()) return Registry::addonMissing;
    if (!std::all_of(addons->begin(), addons->end(), [](const Json& addon) { return addon.is_object(); })) {
        return Registry::addonMissing;
    }
    // The first entry with the add-on's id decides, and it is active only when its active field is
    // the boolean true.
    for (const auto& addon : *addons) {
        auto id = addon.find("id");
        if (id == addon.end() || !id->is_string() || id->get_ref<const std::string&>() != kGeckoAddonIdentifier)
            continue;
        auto active = addon.find("active");
        return active != addon.end() && active->is_boolean() && active->get<bool>() ? Registry::active
                                                                                    : Registry::inactive;
    }
    return Registry::addonMissing;
}

// The permission store's block for the add-on: the text from the first "{" after its key through
// the first "}" after it. Whatever cannot be found or read allows.
bool storeAllowsPrivateWindows(const BrowserFiles& files, const std::string& storePath) {
    auto text = readText(files, storePath);
    if (!text) return true;
    const std::string key = "id-" + std::string(kGeckoAddonIdentifier);
    auto keyAt = text->find(key);
    if (keyAt == std::string::npos) return true;
    // The search for the block starts just after the first occurrence of the add-on's key.
    const std::string_view after = std::string_view(*text).substr(keyAt + key.size());
    auto open = shared::firstIndexOfCharacter(after, shared::Character{"{"});
    auto close = shared::firstIndexOfCharacter(after, shared::Character{"}"});
    // A "}" before the "{" leaves no block to read.
    if (!open || !close || *close < *open) return true;
    // For example, with "{" at offset 3 and "}" at offset 5 after the key, the block read is the
    // three characters from offset 3.
    return after.substr(*open, *close - *open + 1).find(kPrivateBrowsingPermission) != std::string_view::npos;
}

bool preferencesAllowPrivateWindows(const BrowserFiles& files, const std::string& preferencesPath) {
    auto document = readJsonFile(files, preferencesPath);
    // Anything other than an object that holds, under the add-on's id, a permissions array made
    // only of strings allows private windows.
    if (!document || !document->is_object() || document->empty()) return true;
    const Json& json = *document;
    auto entry = json.find(kGeckoAddonIdentifier);
    if (entry == json.end() || !entry->is_object()) return true;
    auto permissions = entry->find("permissions");
    if (permissions == entry->end() || !permissions->is_array()) return true;
    if (!std::all_of(permissions->begin(), permissions->end(), [](const Json& item) { return item.is_string(); })) {
        return true;
    }
    return std::any_of(permissions->begin(), permissions->end(), [](const Json& item) {
        return item.get_ref<const std::string&>() == kPrivateBrowsingPermission;
    });
}

// The first permission file the profile has decides.
bool allowsPrivateWindows(const BrowserFiles& files, const std::string& profile) {
    // Only the first of these three files that exists is read, even when it says nothing about the
    // add-on.
    if (files.exists(profile + "/extension-store-permissions/data.safe.bin")) {
        return storeAllowsPrivateWindows(files, profile + "/extension-store-permissions/data.safe.bin");
    }
    if (files.exists(profile + "/extension-preferences.json")) {
        return preferencesAllowPrivateWindows(files, profile + "/extension-preferences.json");
    }
    if (files.exists(profile + "/extension-store/data.safe.bin")) {
        return storeAllowsPrivateWindows(files, profile + "/extension-store/data.safe.bin");
    }
    return true;
}

}  // namespace

// Walks the text byte by byte; at each break, the text since the previous break becomes a line.
// For example, "a\r\nb\n" gives "a" and "b", and "a\n\nb" gives "a", "", "b". The lines are views
// into text, so text must outlive them.
std::vector<std::string_view> profileFileLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (auto length = lineBreakAt(text, at)) {
            lines.push_back(text.substr(start, at - start));
            at += length;
            start = at;
        } else {
            ++at;
        }
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

bool checkGeckoExtension(std::string_view browserKey, const GeckoFamily& browser, const ExtensionCheckContext& context,
                         BrowserStateData& state) {
    // The flag is created if needed and cleared first, so every path that does not set it leaves
    // the browser not OK.
    auto& ok = state.extensionOkFlags[std::string(browserKey)];
    ok = false;
    const std::string base =
        context.folders.home + context.folders.applicationSupport + std::string(browser.profilesFolder);
    auto candidates = candidateProfiles(browser, context.files, base);
    if (candidates.empty()) return false;
    // The candidate with the latest "prefs.js" date wins; on equal dates, the earlier one in
    // "profiles.ini" order stays.
    const CandidateProfile* chosen = &candidates.front();
    for (const auto& candidate : candidates) {
        if (candidate.lastUsed > chosen->lastUsed) chosen = &candidate;
    }
    auto problem = [&](std::string_view reason) {
        // Replaces any earlier problem for the browser with the reason suffix, which the
        // installation actions append to the help page, and the chosen profile's name.
        state.extensionProblems[std::string(browserKey)] = ExtensionProblem{std::string(reason), chosen->name};
        return false;
    };

    switch (readRegistry(context.files, chosen->path)) {
        case Registry::unreadable:
            // An unreadable registry passes and sets the flag.
            return ok = true;
        case Registry::addonMissing:
            // A missing add-on fails without recording a problem.
            return false;
        case Registry::inactive:
            return problem("?reason=enable");
        case Registry::active:
            break;
    }
    // The private-window permission is checked only for an active add-on.
    if (!allowsPrivateWindows(context.files, chosen->path)) return problem("?reason=incognito");
    return ok = true;
}

}  // namespace stillmoor::browsers
