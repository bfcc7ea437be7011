/*
 * Both panel kinds share these helpers. An answer runs a stored completion at most once, and the
 * option lists are copied out in the order the panels began.
 */
#include "platform/fake/fake_file_panels.h"

namespace stillmoor::platform {
namespace {

template <typename Panel, typename Result>
bool answer(std::vector<Panel>& panels, std::size_t index, const Result& result) {
    // Fails for an index never begun or a completion already taken.
    if (index >= panels.size() || !panels[index].completion) return false;
    auto completion = std::move(panels[index].completion);
    // A moved-from std::function need not be empty, so it is cleared explicitly. A repeat answer,
    // even from inside the completion, then returns false. Running the local copy also lets the
    // completion begin new panels.
    panels[index].completion = nullptr;
    completion(result);
    return true;
}

template <typename Panel>
auto optionsOf(const std::vector<Panel>& panels) {
    std::vector<decltype(Panel::options)> result;
    for (const auto& panel : panels) result.push_back(panel.options);
    return result;
}

}  // namespace

void FakeFilePanels::beginOpenPanel(OpenPanelOptions options, OpenCompletion completion) {
    open_.push_back({std::move(options), std::move(completion)});
}

void FakeFilePanels::beginSavePanel(SavePanelOptions options, SaveCompletion completion) {
    save_.push_back({std::move(options), std::move(completion)});
}

std::vector<OpenPanelOptions> FakeFilePanels::openPanels() const { return optionsOf(open_); }

std::vector<SavePanelOptions> FakeFilePanels::savePanels() const { return optionsOf(save_); }

bool FakeFilePanels::answerOpenPanel(std::size_t index, const OpenPanelResult& result) {
    return answer(open_, index, result);
}

bool FakeFilePanels::answerSavePanel(std::size_t index, const SavePanelResult& result) {
    return answer(save_, index, result);
}

}  // namespace stillmoor::platform
