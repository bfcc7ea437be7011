#include <algorithm>

#include "app/engine/engine_phases.h"
#include "shared/block_text_names.h"

namespace stillmoor::engine {
namespace {

int deviceLevel(std::string_view action) {
    if (action == "logoff") return agent::kLogOut;
    if (action == "shutdown") return agent::kShutDown;
    return agent::kLockScreen;
}

void listDeviceBlock(EngineRun& run, const BlockVisit& visit, const shared::Block& block) {
    if (visit.exemptNow) {
        run.outputs.blockedTimeWithBreaks = true;
        return;
    }
    int level = agent::kLockScreen;
    for (const auto& app : block.apps) {
        auto entry = shared::readBlockListEntry(app);
        if (entry.kind == shared::BlockListEntry::Kind::frostlock) level = deviceLevel(entry.rest);
    }
    run.outputs.deviceBlockMode = std::max(run.outputs.deviceBlockMode, level);
}

void append(ListRewrite<agent::ListedEntry>& list, std::string_view entry, const std::string& block) {
    auto& listed = list.next();
    listed.entry.assign(entry);
    listed.block.assign(block);
}

void appendAll(ListRewrite<std::string>& list, const std::vector<std::string>& texts) {
    for (const auto& text : texts) append(list, text);
}

// The record's lists, written anew for this run.
struct RecordLists {
    explicit RecordLists(agent::BlockInfo& info)
        : blockList(info.blockList),
          exceptionList(info.exceptionList),
          allowanceList(info.allowanceList),
          titleList(info.titleList) {}
    ~RecordLists() {
        blockList.finish();
        exceptionList.finish();
        allowanceList.finish();
        titleList.finish();
    }
    RecordLists(const RecordLists&) = delete;
    RecordLists& operator=(const RecordLists&) = delete;

    ListRewrite<std::string> blockList;
    ListRewrite<std::string> exceptionList;
    ListRewrite<std::string> allowanceList;
    ListRewrite<std::string> titleList;
};

// Where the application, folder and file entries of a block go.
struct EntryLists {
    ListRewrite<agent::ListedEntry>& apps;
    ListRewrite<agent::ListedEntry>& folders;
    ListRewrite<agent::ListedEntry>& files;
};

// Titles go to `titles` when given; other entries are skipped.
void listEntries(const BlockVisit& visit, const shared::Block& block, EntryLists lists,
                 ListRewrite<std::string>* titles) {
    for (const auto& app : block.apps) {
        auto entry = shared::readBlockListEntry(app);
        switch (entry.kind) {
            case shared::BlockListEntry::Kind::app:
                append(lists.apps, entry.rest, visit.name);
                break;
            case shared::BlockListEntry::Kind::folder:
                append(lists.folders, entry.rest, visit.name);
                break;
            case shared::BlockListEntry::Kind::file:
                append(lists.files, entry.rest, visit.name);
                break;
            case shared::BlockListEntry::Kind::title:
                if (titles) append(*titles, entry.rest);
                break;
            default:
                break;
        }
    }
}

void listForEnforcement(EngineRun& run, const BlockVisit& visit, const shared::Block& block, RecordLists& record) {
    appendAll(record.blockList, block.web);
    appendAll(record.exceptionList, block.exceptions);
    listEntries(visit, block, {run.blockedApps, run.blockedFolders, run.blockedFiles}, &record.titleList);
}

}  // namespace

void listBlock(EngineRun& run, BlockVisit& visit) {
    const bool device = shared::isDeviceBlockName(visit.name);
    const bool strict = optionOn(run, &shared::SubSettings::statsStrict);
    bool webFlag = true;
    {
        RecordLists record(visit.blockInfo);
        auto list = [&](const shared::Block& block) {
            if (device) {
                listDeviceBlock(run, visit, block);
            } else if (!visit.exemptNow) {
                listForEnforcement(run, visit, block, record);
            } else {
                run.outputs.blockedTimeWithBreaks = true;
                webFlag = visit.publishAsAllowance;
                if (!visit.publishAsAllowance) return;
                appendAll(record.allowanceList, block.web);
                appendAll(record.exceptionList, block.exceptions);
                // Counted for strict statistics while the block's budget lets it through.
                if (strict) {
                    listEntries(visit, block, {run.strictStatsApps, run.strictStatsFolders, run.strictStatsFiles},
                                nullptr);
                }
            }
        };
        // A block removed meanwhile counts as one with empty lists.
        if (!readBlock(run, visit.name, list)) list(shared::Block{});
    }
    if (!device) setLockFlags(run, visit, webFlag);
}

void setLockFlags(EngineRun& run, const BlockVisit& visit, bool webFlag) {
    if (shared::isDeviceBlockName(visit.name)) return;
    if (visit.locked) run.outputs.lockedBlockActive = true;
    if (!webFlag) return;
    bool hasWebsites = false;
    readBlock(run, visit.name, [&](const shared::Block& block) { hasWebsites = !block.web.empty(); });
    if (hasWebsites) run.outputs.lockedWebBlockActive = true;
}

}  // namespace stillmoor::engine
