#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace stillmoor::platform {

enum class PanelResponse { ok, cancel };

struct OpenPanelOptions {
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
    // File name extensions the user may pick; empty allows every file.
    std::vector<std::string> allowedFileTypes;
    // Where the panel starts; absent lets the system choose.
    std::optional<std::filesystem::path> directory;
    // Items shown greyed and never taken, whatever the rules above allow.
    std::vector<std::filesystem::path> withheld;
    bool operator==(const OpenPanelOptions&) const = default;
};

struct OpenPanelResult {
    PanelResponse response = PanelResponse::cancel;
    // The chosen items as absolute paths, in the panel's order.
    std::vector<std::filesystem::path> paths;
};

struct SavePanelOptions {
    std::string title;
    std::string nameFieldValue;  // the file name offered
    std::vector<std::string> allowedFileTypes;
    std::optional<std::filesystem::path> directory;
    bool operator==(const SavePanelOptions&) const = default;
};

struct SavePanelResult {
    PanelResponse response = PanelResponse::cancel;
    std::optional<std::filesystem::path> path;  // absolute
};

// Free-standing open and save panels. Each begin returns at once; the completion runs later on the
// main queue, once, when the user confirms or cancels. Several panels may be open together.
class FilePanels {
public:
    using OpenCompletion = std::function<void(const OpenPanelResult&)>;
    using SaveCompletion = std::function<void(const SavePanelResult&)>;

    virtual ~FilePanels() = default;
    virtual void beginOpenPanel(OpenPanelOptions options, OpenCompletion completion) = 0;
    virtual void beginSavePanel(SavePanelOptions options, SaveCompletion completion) = 0;
};

}  // namespace stillmoor::platform
