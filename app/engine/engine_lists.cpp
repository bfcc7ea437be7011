#include <algorithm>

#include "app/engine/engine_phases.h"
#include "shared/block_text_names.h"

namespace stillmoor::engine {
namespace {

int deviceLevel(std::string_view action) {
    if (action == "logoff") return kLogOut;
    if (action == "shutdown") return kShutDown;
    return kLockScreen;
}

void listDeviceBlock(EngineRun& run, const BlockVisit& visit, const Block& block) {
    if (visit.exemptNow) {
        run.outputs.blockedTimeWithBreaks = true;
        return;
    }
    int level = kLockScreen;
    for (const auto& app : block.apps) {
        auto entry = readBlockListEntry(app);
        if (entry.kind == BlockListEntry::Kind::frostlock) level = deviceLevel(entry.rest);
    }
    run.outputs.deviceBlockMode = std::max(run.outputs.deviceBlockMode, level);
}

// Counted for strict statistics while the block's budget lets it through.
void listForStrictStatistics(EngineRun& run, const BlockVisit& visit, const Block& block) {
    for (const auto& app : block.apps) {
        auto entry = readBlockListEntry(app);
        switch (entry.kind) {
            case BlockListEntry::Kind::app: run.outputs.strictStatsApps.push_back({std::string(entry.rest), visit.name}); break;
            case BlockListEntry::Kind::folder: run.outputs.strictStatsFolders.push_back({std::string(entry.rest), visit.name}); break;
            case BlockListEntry::Kind::file: run.outputs.strictStatsFiles.push_back({std::string(entry.rest), visit.name}); break;
            default: break;
        }
    }
}

void listForEnforcement(EngineRun& run, BlockVisit& visit, const Block& block) {
    auto& info = visit.blockInfo;
    info.blockList.insert(info.blockList.end(), block.web.begin(), block.web.end());
    info.exceptionList.insert(info.exceptionList.end(), block.exceptions.begin(), block.exceptions.end());
    for (const auto& app : block.apps) {
        auto entry = readBlockListEntry(app);
        switch (entry.kind) {
            case BlockListEntry::Kind::app: run.outputs.blockedApps.push_back({std::string(entry.rest), visit.name}); break;
            case BlockListEntry::Kind::folder: run.outputs.blockedFolders.push_back({std::string(entry.rest), visit.name}); break;
            case BlockListEntry::Kind::file: run.outputs.blockedFiles.push_back({std::string(entry.rest), visit.name}); break;
            case BlockListEntry::Kind::title: info.titleList.emplace_back(entry.rest); break;
            default: break;
        }
    }
}

}  // namespace

void listBlock(EngineRun& run, BlockVisit& visit) {
    const bool device = isDeviceBlockName(visit.name);
    const bool strict = optionOn(run, &SubSettings::statsStrict);
    bool webFlag = true;
    auto list = [&](const Block& block) {
        if (device) {
            listDeviceBlock(run, visit, block);
        } else if (!visit.exemptNow) {
            listForEnforcement(run, visit, block);
        } else {
            run.outputs.blockedTimeWithBreaks = true;
            webFlag = visit.publishAsAllowance;
            if (!visit.publishAsAllowance) return;
            auto& info = visit.blockInfo;
            info.allowanceList.insert(info.allowanceList.end(), block.web.begin(), block.web.end());
            info.exceptionList.insert(info.exceptionList.end(), block.exceptions.begin(), block.exceptions.end());
            if (strict) listForStrictStatistics(run, visit, block);
        }
    };
    // A block removed meanwhile counts as one with empty lists.
    if (!readBlock(run, visit.name, list)) list(Block{});
    if (!device) setLockFlags(run, visit, webFlag);
}

void setLockFlags(EngineRun& run, const BlockVisit& visit, bool webFlag) {
    if (isDeviceBlockName(visit.name)) return;
    if (visit.locked) run.outputs.lockedBlockActive = true;
    if (!webFlag) return;
    bool hasWebsites = false;
    readBlock(run, visit.name, [&](const Block& block) { hasWebsites = !block.web.empty(); });
    if (hasWebsites) run.outputs.lockedWebBlockActive = true;
}

}  // namespace stillmoor::engine
