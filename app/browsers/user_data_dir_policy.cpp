/*
 * Reads a Chromium-family browser's "UserDataDir" policy from property lists and turns its value
 * into a folder path. readUserDataDirPolicy tries four files in a fixed order and returns the
 * first string found. policyFolder expands the ${…} variables through expandPolicyPathVariables,
 * then resolves "." and ".." on the text alone, refusing any that climb above the start.
 */
#include "app/browsers/user_data_dir_policy.h"

#include <algorithm>
#include <array>
#include <vector>

#include <nlohmann/json.hpp>

namespace stillmoor::browsers {
namespace {

// Absent when the file is missing or unparsable, is not a dictionary, or holds no string under the
// key.
std::optional<std::string> policyIn(const BrowserFiles& files, const std::string& plistPath) {
    if (!files.exists(plistPath)) return std::nullopt;
    auto list = readPropertyList(files.fileSystem, files.at(plistPath));
    if (!list || !list->is_object()) return std::nullopt;
    auto value = list->find("UserDataDir");
    if (value == list->end() || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

void replaceAll(std::string& text, std::string_view variable, std::string_view value) {
    // The search resumes after the inserted value, so a value containing the variable is not
    // expanded again; "${users}/${users}" becomes "/Users//Users".
    for (auto at = text.find(variable); at != std::string::npos; at = text.find(variable, at + value.size())) {
        text.replace(at, variable.size(), value);
    }
}

}  // namespace

std::optional<std::string> readUserDataDirPolicy(const BrowserFiles& files, const BrowserFolders& folders,
                                                 UserDataDirPolicy policy) {
    const std::string file = std::string(policy.domain) + ".plist";
    // The computer's Library comes first, so its files win over the user's.
    const std::array<std::string, 2> libraries{"/Library", folders.home + "/Library"};
    for (const auto& library : libraries) {
        for (const char* place : {"/Managed Preferences/", "/Preferences/"}) {
            if (auto value = policyIn(files, library + place + file)) return value;
        }
    }
    return std::nullopt;
}

PolicyPathVariables PolicyPathVariables::of(const platform::Paths& paths, const platform::Session& session) {
    return PolicyPathVariables{paths.loginName(), session.computerName(), "/Users",
                               BrowserFolders::of(paths).home + "/Documents"};
}

std::string expandPolicyPathVariables(std::string_view path, const PolicyPathVariables& variables) {
    std::string expanded(path);
    replaceAll(expanded, "${user_name}", variables.userName);
    // Without a computer name, "${machine_name}" stays in the text literally.
    if (variables.machineName) replaceAll(expanded, "${machine_name}", *variables.machineName);
    replaceAll(expanded, "${users}", variables.users);
    replaceAll(expanded, "${documents}", variables.documents);
    return expanded;
}

std::optional<std::string> policyFolder(std::string_view value, const PolicyPathVariables& variables) {
    const std::string expanded = expandPolicyPathVariables(value, variables);
    std::vector<std::string_view> names;
    std::string_view rest = expanded;
    while (!rest.empty()) {
        // When no slash is left, find returns npos, so min makes the last name run to the end of
        // the text.
        const auto end = std::min(rest.find('/'), rest.size());
        const auto name = rest.substr(0, end);
        // The slash after the name is skipped, but never more than what remains.
        rest.remove_prefix(std::min(end + 1, rest.size()));
        // Empty names, from doubled or trailing slashes, and "." are dropped.
        if (name.empty() || name == ".") continue;
        if (name != "..") {
            names.push_back(name);
        } else if (names.empty()) {
            // E.g. "a/../.." runs out of names at the second "..", so it is absent.
            return std::nullopt;
        } else {
            names.pop_back();
        }
    }
    // A leading slash is kept, so "/x/./y/../z" becomes "/x/z", "/" stays "/" and a relative value
    // stays relative.
    std::string folder = expanded.starts_with('/') ? "/" : "";
    for (std::size_t i = 0; i < names.size(); ++i) folder += (i > 0 ? "/" : "") + std::string(names[i]);
    return folder;
}

}  // namespace stillmoor::browsers
