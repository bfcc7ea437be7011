#pragma once

#include <cstddef>
#include <vector>

#include "platform/file_panels.h"

namespace stillmoor::platform {

// Panels that stay open until the test answers them, each at most once, on the calling thread.
class FakeFilePanels final : public FilePanels {
public:
    void beginOpenPanel(OpenPanelOptions options, OpenCompletion completion) override;
    void beginSavePanel(SavePanelOptions options, SaveCompletion completion) override;

    // Every panel begun, in order, answered ones included.
    std::vector<OpenPanelOptions> openPanels() const;
    std::vector<SavePanelOptions> savePanels() const;

    // Answers the open or save panel begun as number `index` (from 0); false when there is no such
    // panel or it was answered already.
    bool answerOpenPanel(std::size_t index, const OpenPanelResult& result);
    bool answerSavePanel(std::size_t index, const SavePanelResult& result);

private:
    struct OpenPanel {
        OpenPanelOptions options;
        OpenCompletion completion;  // empty once answered
    };
    struct SavePanel {
        SavePanelOptions options;
        SaveCompletion completion;
    };
    std::vector<OpenPanel> open_;
    std::vector<SavePanel> save_;
};

}  // namespace stillmoor::platform
