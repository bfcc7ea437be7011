#include "app/browsers/native_messaging_manifests.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/browsers/browser_tables.h"
#include "shared/product.h"

namespace stillmoor::browsers {
namespace {

constexpr unsigned kFolderMode = 0755;
constexpr unsigned kManifestMode = 0644;

// How a browser's folder is treated: its own folder made when missing (A), only the
// "NativeMessagingHosts" folder made with its parents (B), or nothing written until the browser
// has made its own folder (C). Each family's browsers keep their folder their own way.
enum class FolderHandling { createOwn, createHostsFolder, requireOwn };

// One folder and the browsers it serves.
struct ManifestTarget {
    std::string_view folder;                          // under the user's Application Support
    std::vector<std::string_view> bundleIdentifiers;  // any one installed serves
    ManifestVariant variant = ManifestVariant::chromium;
    std::optional<UserDataDirPolicy> policy;
};

// The order the folders are written in, which decides whose manifest a folder keeps when a policy
// names another browser's folder; the folder of a row missing here comes after these.
constexpr std::string_view kFolderOrder[] = {
    "Google/Chrome", "Sidekick",       "Google/Chrome Beta",  "Google/Chrome Dev",  "Mozilla",
    "Librewolf",     "Microsoft Edge", "Microsoft Edge Beta", "Microsoft Edge Dev", "EcosiaBrowser"};

ManifestVariant variantNaming(std::string_view relay) {
    if (relay == kCobaltRelay) return ManifestVariant::edge;
    if (relay == kGeckoRelay) return ManifestVariant::gecko;
    return ManifestVariant::chromium;
}

FolderHandling handlingOf(ManifestVariant variant) {
    switch (variant) {
        case ManifestVariant::chromium:
            return FolderHandling::createOwn;
        case ManifestVariant::gecko:
            return FolderHandling::createHostsFolder;
        case ManifestVariant::edge:
            return FolderHandling::requireOwn;
    }
    return FolderHandling::requireOwn;
}

// The rows that share a folder share its relay; a folder's policy is the one its rows name
// (some rows of Chrome's folder do not judge their files by it, but the folder is still Chrome's).
ManifestTarget targetFor(std::string_view folder) {
    ManifestTarget target;
    target.folder = folder;
    for (const auto& browser : supportedBrowsers()) {
        if (browser.manifestFolder != folder) continue;
        target.bundleIdentifiers.push_back(browser.bundleIdentifier);
        if (!browser.unlistedChannel.empty()) target.bundleIdentifiers.push_back(browser.unlistedChannel);
        target.variant = variantNaming(browser.hostProgram);
        if (!target.policy) target.policy = browser.manifestPolicy;
    }
    return target;
}

const std::vector<ManifestTarget>& manifestTargets() {
    static const std::vector<ManifestTarget> targets = [] {
        std::vector<std::string_view> folders(std::begin(kFolderOrder), std::end(kFolderOrder));
        for (const auto& browser : supportedBrowsers()) {
            if (!browser.manifestFolder.empty() &&
                std::find(folders.begin(), folders.end(), browser.manifestFolder) == folders.end()) {
                folders.push_back(browser.manifestFolder);
            }
        }
        std::vector<ManifestTarget> all;
        for (auto folder : folders) {
            auto target = targetFor(folder);
            if (!target.bundleIdentifiers.empty()) all.push_back(std::move(target));
        }
        return all;
    }();
    return targets;
}

// Folders where an older host kept a script beside its manifest.
constexpr std::string_view kLegacyFolders[] = {"/Google/Chrome/NativeMessagingHosts", "/Mozilla/NativeMessagingHosts",
                                               "/Vivaldi/NativeMessagingHosts"};
constexpr std::string_view kLegacyScript = "com.stillmoor.stillmoor.py";

// The path as a JSON string without its quotes: a normal path comes out unchanged.
std::string escapedPath(std::string_view path) {
    auto quoted = nlohmann::json(std::string(path)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return quoted.substr(1, quoted.size() - 2);
}

class ManifestWriter {
public:
    explicit ManifestWriter(const BrowserEnvironment& environment)
        : environment_(environment),
          files_(environment.files),
          userSupport_(environment.folders.home + environment.folders.applicationSupport),
          hostFolder_(files_.at(environment.folders.applicationSupport).string()) {}

    void removeLegacyFiles() const {
        for (auto folder : kLegacyFolders) {
            const std::string hosts = userSupport_ + std::string(folder);
            const std::string script = hosts + "/" + std::string(kLegacyScript);
            if (!files_.exists(script)) continue;
            // A manifest without a script beside it is a current one and stays.
            if (!files_.fileSystem.remove(files_.at(script))) continue;
            const std::string manifest = hosts + "/" + std::string(kManifestFileName);
            // Ignored: a manifest left behind names a script that is gone, so no browser can start it.
            if (files_.exists(manifest)) (void)files_.fileSystem.remove(files_.at(manifest));
        }
    }

    void write(const ManifestTarget& target) const {
        if (!isInstalled(target)) return;
        const std::string own = userSupport_ + "/" + std::string(target.folder);
        const std::string text = hostManifest(target.variant, hostFolder_);
        switch (handlingOf(target.variant)) {
            case FolderHandling::createOwn:
                if (!writeInto(own, text)) return;
                if (target.policy) {
                    auto value = readUserDataDirPolicy(files_, environment_.folders, *target.policy);
                    if (auto folder = value ? policyFolder(*value, environment_.policyVariables) : std::nullopt) {
                        writeInto(*folder, text);
                    }
                }
                return;
            case FolderHandling::createHostsFolder:
                writeHostsFolder(own, text);
                return;
            case FolderHandling::requireOwn:
                if (files_.exists(own)) writeHostsFolder(own, text);
                return;
        }
    }

private:
    bool isInstalled(const ManifestTarget& target) const {
        for (auto identifier : target.bundleIdentifiers) {
            if (environment_.workspace.applicationPathForBundleIdentifier(std::string(identifier))) return true;
        }
        return false;
    }

    // The browser's folder, made when missing, then its hosts folder and manifest.
    bool writeInto(const std::string& folder, const std::string& text) const {
        if (!files_.exists(folder) && !files_.fileSystem.createDirectories(files_.at(folder), kFolderMode))
            return false;
        return files_.exists(folder) && writeHostsFolder(folder, text);
    }

    bool writeHostsFolder(const std::string& folder, const std::string& text) const {
        const std::string hosts = folder + "/NativeMessagingHosts";
        if (!files_.exists(hosts) && !files_.fileSystem.createDirectories(files_.at(hosts), kFolderMode)) return false;
        const std::string manifest = hosts + "/" + std::string(kManifestFileName);
        // Only existence counts: a manifest already there is never compared or rewritten.
        if (files_.exists(manifest)) return true;
        return files_.fileSystem.createExclusive(files_.at(manifest), kManifestMode, text) ==
               platform::CreateResult::created;
    }

    const BrowserEnvironment& environment_;
    const BrowserFiles& files_;
    const std::string userSupport_;  // the user's Application Support folder
    const std::string hostFolder_;   // the local Application Support folder on this machine
};

}  // namespace

std::string hostManifest(ManifestVariant variant, std::string_view applicationSupport) {
    std::string text = "{\n\t\"name\": \"com.stillmoor.stillmoor\",\n\t\"description\": \"Stillmoor\",\n\t\"path\": \"";
    text += escapedPath(applicationSupport);
    text += shared::kRelayFolder;
    switch (variant) {
        case ManifestVariant::chromium:
            text += kBlinkRelay;
            text +=
                "\",\n\t\"type\": \"stdio\",\n\t\"allowed_origins\": [\n"
                "\t\t\"chrome-extension://blahkpjnmaflmmdpieeemenfnlhhimgn/\",\n"
                "\t\t\"chrome-extension://oaooambkoboajajllliapfebnifainhe/\"\n\t]\n}";
            break;
        case ManifestVariant::edge:
            text += kCobaltRelay;
            text +=
                "\",\n\t\"type\": \"stdio\",\n\t\"allowed_origins\": [\n"
                "\t\t\"chrome-extension://bdbikgehbfadfofcofmfnnhmedbheaao/\"\n\t]\n}";
            break;
        case ManifestVariant::gecko:
            text += kGeckoRelay;
            text += "\",\n\t\"type\": \"stdio\",\n\t\"allowed_extensions\": [\n\t\t\"";
            text += kGeckoAddonIdentifier;
            text += "\"\n\t]\n}";
            break;
    }
    return text;
}

void writeNativeMessagingManifests(const BrowserEnvironment& environment) {
    ManifestWriter writer(environment);
    writer.removeLegacyFiles();
    for (const auto& target : manifestTargets()) writer.write(target);
}

}  // namespace stillmoor::browsers
