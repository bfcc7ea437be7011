#include "app/browsers/native_messaging_manifests.h"

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/browsers/browser_tables.h"

namespace stillmoor::browsers {
namespace {

constexpr unsigned kFolderMode = 0755;
constexpr unsigned kManifestMode = 0644;

// How a browser's folder is treated: its own folder made when missing (A), only the
// "NativeMessagingHosts" folder made with its parents (B), or nothing written until the browser
// has made its own folder (C).
enum class FolderHandling { createOwn, createHostsFolder, requireOwn };

struct ManifestTarget {
    std::vector<std::string_view> bundleIdentifiers;  // any one installed serves
    std::string_view folderSuffix;
    FolderHandling handling;
    ManifestVariant variant;
    std::optional<UserDataDirPolicy> policy;
};

const std::vector<ManifestTarget>& manifestTargets() {
    static const std::vector<ManifestTarget> targets{
        {{"com.google.Chrome", "com.brave.Browser", "com.brave.Browser.dev", "com.operasoftware.Opera",
          "com.operasoftware.OperaGX", "com.vivaldi.Vivaldi", "company.thebrowser.Browser", "com.kagi.kagimacOS",
          "com.openai.atlas", "company.thebrowser.dia", "ai.perplexity.comet",
          // The browser list judges Brave Nightly by this folder too.
          "com.brave.Browser.nightly"},
         "/Google/Chrome",
         FolderHandling::createOwn,
         ManifestVariant::chromium,
         kChromeUserDataDirPolicy},
        {{"com.pushplaylabs.sidekick"},
         "/Sidekick",
         FolderHandling::createOwn,
         ManifestVariant::chromium,
         kSidekickUserDataDirPolicy},
        {{"com.google.Chrome.beta", "com.brave.Browser.beta", "com.operasoftware.OperaNext"},
         "/Google/Chrome Beta",
         FolderHandling::createOwn,
         ManifestVariant::chromium,
         kChromeUserDataDirPolicy},
        {{"com.google.Chrome.dev", "com.operasoftware.OperaDeveloper"},
         "/Google/Chrome Dev",
         FolderHandling::createOwn,
         ManifestVariant::chromium,
         kChromeUserDataDirPolicy},
        {{"org.mozilla.firefox", "org.mozilla.firefoxdeveloperedition", "org.mozilla.nightly", "app.zen-browser.zen",
          "org.mozilla.floorp", "net.mullvad.mullvadbrowser"},
         "/Mozilla",
         FolderHandling::createHostsFolder,
         ManifestVariant::gecko,
         std::nullopt},
        {{"org.mozilla.librewolf"},
         "/Librewolf",
         FolderHandling::createHostsFolder,
         ManifestVariant::gecko,
         std::nullopt},
        {{"com.microsoft.edgemac"}, "/Microsoft Edge", FolderHandling::requireOwn, ManifestVariant::edge, std::nullopt},
        {{"com.microsoft.edgemac.Beta"},
         "/Microsoft Edge Beta",
         FolderHandling::requireOwn,
         ManifestVariant::edge,
         std::nullopt},
        {{"com.microsoft.edgemac.Dev"},
         "/Microsoft Edge Dev",
         FolderHandling::requireOwn,
         ManifestVariant::edge,
         std::nullopt},
        {{"org.ecosia.browser"}, "/EcosiaBrowser", FolderHandling::createOwn, ManifestVariant::chromium, std::nullopt},
    };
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
        const std::string own = userSupport_ + std::string(target.folderSuffix);
        const std::string text = hostManifest(target.variant, hostFolder_);
        switch (target.handling) {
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
    switch (variant) {
        case ManifestVariant::chromium:
            text +=
                "/Stillmoor/BlinkRelay\",\n\t\"type\": \"stdio\",\n\t\"allowed_origins\": [\n"
                "\t\t\"chrome-extension://blahkpjnmaflmmdpieeemenfnlhhimgn/\",\n"
                "\t\t\"chrome-extension://oaooambkoboajajllliapfebnifainhe/\"\n\t]\n}";
            break;
        case ManifestVariant::edge:
            text +=
                "/Stillmoor/CobaltRelay\",\n\t\"type\": \"stdio\",\n\t\"allowed_origins\": [\n"
                "\t\t\"chrome-extension://bdbikgehbfadfofcofmfnnhmedbheaao/\"\n\t]\n}";
            break;
        case ManifestVariant::gecko:
            text += "/Stillmoor/GeckoRelay\",\n\t\"type\": \"stdio\",\n\t\"allowed_extensions\": [\n\t\t\"";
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
