/*
 * Fills the lock and list fields of a block's relay record from the block, the settings and the
 * outcome of its break step. fillRecord sets the lock fields first and then lets a break's lock
 * text, or else break usage, replace them. fillLists copies the websites, exceptions and titles
 * only for a blocking or open-allowance outcome, and the outcome picks which website list they
 * join.
 */
#include "relay/block_evaluation.h"
#include "shared/block_text.h"
#include "shared/block_text_names.h"
#include "shared/password_areas.h"
#include "shared/text_switches.h"

namespace stillmoor::relay {
namespace {

constexpr std::string_view kNoBlockChanges = "no-block-changes";
constexpr std::string_view kBreakUsage = "break-usage";

// The settings password guards new websites too: the extension must not offer changes at all.
bool settingsPasswordIsStrict(std::string_view passwordStrict) {
    if (shared::isExactlyTrue(passwordStrict)) return true;
    for (auto word : shared::splitBlockText(passwordStrict)) {
        if (word == shared::kEditingArea) return true;
    }
    return false;
}

void lockFields(const shared::Block& block, const shared::SubSettings& options, RelayBlockInfo& record) {
    record.lock = block.lock;
    // A block's own password is sent hashed; a settings password ("spassword") is hashed from the
    // settings' password unless the strict setting applies.
    if (block.lock == "password") {
        record.password = passwordHash(block.password);
    } else if (block.lock == "spassword") {
        if (settingsPasswordIsStrict(options.passwordStrict)) {
            // No password is sent in this case: the extension only learns that the block cannot be
            // changed.
            record.lock = kNoBlockChanges;
        } else {
            record.password = passwordHash(options.password);
        }
    } else if (block.lock == "randomText") {
        record.randomTextLength = block.randomTextLength;
    }
}

// The password and text length are cleared so that no field of the replaced lock reaches the
// extension alongside the new one.
void overrideLock(RelayBlockInfo& record, std::string_view lock) {
    record.lock = lock;
    record.password.clear();
    record.randomTextLength.clear();
}

}  // namespace

void forEachTitle(const shared::Block& block, const std::function<void(std::string_view title)>& visit) {
    for (const auto& entry : block.apps) {
        auto read = shared::readBlockListEntry(entry);
        // Entries that read as any other kind are skipped, so a block with no title entries visits
        // nothing.
        if (read.kind == shared::BlockListEntry::Kind::title) visit(read.rest);
    }
}

bool sendsLists(Outcome outcome) { return outcome == Outcome::blocking || outcome == Outcome::allowanceOpen; }

void fillLists(const shared::Block& block, Outcome outcome, RelayBlockInfo& record) {
    if (!sendsLists(outcome)) return;
    // Blocking fills blockList and an open allowance fills allowanceUrlList; exceptions and titles
    // join the same lists in either case.
    auto& websites = outcome == Outcome::blocking ? record.blockList : record.allowanceUrlList;
    websites.insert(websites.end(), block.web.begin(), block.web.end());
    record.exceptionList.insert(record.exceptionList.end(), block.exceptions.begin(), block.exceptions.end());
    forEachTitle(block, [&](std::string_view title) { record.titleList.emplace_back(title); });
}

void fillRecord(const shared::Block& block, const shared::SubSettings& options, const BreakResult& result,
                RelayBlockInfo& record) {
    lockFields(block, options, record);
    if (result.breakLockText) {
        overrideLock(record, *result.breakLockText);
    } else if (result.breakUsage) {
        overrideLock(record, kBreakUsage);
    }
}

}  // namespace stillmoor::relay
