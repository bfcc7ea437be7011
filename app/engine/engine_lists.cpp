/*
 * Turns one visited block into the run's enforcement outputs. A device block raises the device
 * block mode. An enforced block adds its apps, folders, files and titles to the run's lists and
 * its web lists to the record. An exempt block may publish its web list as an allowance and feed
 * the strict-statistics lists. listBlock reads the block once under the document lock, and
 * setLockFlags then reads it again for its web list.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "app/engine/engine_phases.h"
#include "shared/block_text_names.h"

namespace stillmoor::engine {
namespace {

// Any action other than "logoff" or "shutdown", including an empty one, means locking the screen.
int deviceLevel(std::string_view action) {
    if (action == "logoff") return agent::kLogOut;
    if (action == "shutdown") return agent::kShutDown;
    return agent::kLockScreen;
}

void listDeviceBlock(EngineRun& run, const BlockVisit& visit, const shared::Block& block) {
    // An exempt device block adds no level and only records that blocked time includes breaks.
    if (visit.exemptNow) {
        run.outputs.blockedTimeWithBreaks = true;
        return;
    }
    int level = agent::kLockScreen;
    for (const auto& app : block.apps) {
        auto entry = shared::readBlockListEntry(app);
        // Each frostlock entry overwrites the level, so the last such entry in the list decides.
        if (entry.kind == shared::BlockListEntry::Kind::frostlock) level = deviceLevel(entry.rest);
    }
    // Across device blocks the run keeps the largest level any of them asked for.
    run.outputs.deviceBlockMode = std::max(run.outputs.deviceBlockMode, level);
}

void append(ListRewrite<agent::ListedEntry>& list, std::string_view entry, const std::string& block) {
    auto& listed = list.next();
    listed.entry.assign(entry);
    listed.block.assign(block);
}

// The record's titles, written over those of the earlier run, whose storage it holds alone unless
// a reader copied them; emptied when the run finds none. Its other lists are the block's own,
// shared.
class TitleRewrite {
public:
    explicit TitleRewrite(shared::TextList& titles) : titles_(titles) {}
    // With no title appended the list is cleared rather than rewritten, so titles of an earlier
    // run do not survive.
    ~TitleRewrite() {
        if (rewrite_) {
            rewrite_->finish();
        } else {
            titles_.clear();
        }
    }
    TitleRewrite(const TitleRewrite&) = delete;
    TitleRewrite& operator=(const TitleRewrite&) = delete;

    void append(std::string_view title) {
        // The rewrite opens at the first title, so a block without titles never starts an edit.
        if (!rewrite_) rewrite_.emplace(titles_.edit());
        engine::append(*rewrite_, title);
    }

private:
    shared::TextList& titles_;
    std::optional<ListRewrite<std::string>> rewrite_;
};

// Where the application, folder and file entries of a block go.
struct EntryLists {
    ListRewrite<agent::ListedEntry>& apps;
    ListRewrite<agent::ListedEntry>& folders;
    ListRewrite<agent::ListedEntry>& files;
};

// Titles go to `titles` when given; other entries are skipped.
void listEntries(const BlockVisit& visit, const shared::Block& block, EntryLists lists, TitleRewrite* titles) {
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
                if (titles) titles->append(entry.rest);
                break;
            // Other kinds, such as frostlock entries, add nothing to these lists.
            default:
                break;
        }
    }
}

void listForEnforcement(EngineRun& run, BlockVisit& visit, const shared::Block& block, TitleRewrite& titles) {
    visit.blockInfo.blockList = block.web;
    visit.blockInfo.exceptionList = block.exceptions;
    listEntries(visit, block, {run.blockedApps, run.blockedFolders, run.blockedFiles}, &titles);
}

}  // namespace

void listBlock(EngineRun& run, BlockVisit& visit) {
    const bool device = shared::isDeviceBlockName(visit.name);
    const bool strict = optionOn(run, &shared::SubSettings::statsStrict);
    // Stays true unless an exempt block is not published as an allowance. That case then skips the
    // website check in setLockFlags.
    bool webFlag = true;
    {
        TitleRewrite titles(visit.blockInfo.titleList);
        auto list = [&](const shared::Block& block) {
            if (device) {
                listDeviceBlock(run, visit, block);
            } else if (!visit.exemptNow) {
                listForEnforcement(run, visit, block, titles);
            } else {
                run.outputs.blockedTimeWithBreaks = true;
                webFlag = visit.publishAsAllowance;
                // An exempt block not published as an allowance contributes nothing further to the
                // lists or record.
                if (!visit.publishAsAllowance) return;
                visit.blockInfo.allowanceList = block.web;
                visit.blockInfo.exceptionList = block.exceptions;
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
    // Called after the title scope has closed, so the title list is finished before the block is
    // read again.
    if (!device) setLockFlags(run, visit, webFlag);
}

void setLockFlags(EngineRun& run, const BlockVisit& visit, bool webFlag) {
    if (shared::isDeviceBlockName(visit.name)) return;
    if (visit.locked) run.outputs.lockedBlockActive = true;
    if (!webFlag) return;
    bool hasWebsites = false;
    // A block gone by now leaves hasWebsites false, so no web lock flag is set.
    readBlock(run, visit.name, [&](const shared::Block& block) { hasWebsites = !block.web.empty(); });
    if (hasWebsites) run.outputs.lockedWebBlockActive = true;
}

}  // namespace stillmoor::engine
