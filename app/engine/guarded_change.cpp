#include "app/engine/guarded_change.h"

#include <variant>

#include "app/engine/change_steps.h"
#include "app/storage/settings_merge.h"
#include "app/storage/settings_store.h"
#include "platform/mutex.h"
#include "shared/block_text_names.h"
#include "shared/control_characters.h"
#include "shared/stored_settings_value.h"
#include "shared/text_switches.h"

namespace stillmoor::engine {
namespace {

// Why a page's save may not store the document encoded as `json`: larger than the agent stores. A
// document only grows by saves, imports above all, so one too large is refused where it would be
// made. One that does not encode is the save's to report.
std::optional<std::string> documentSizeRefusal(const std::optional<std::string>& json) {
    if (!json || json->size() <= shared::kLargestSettingsDocument) return std::nullopt;
    return "This change would make the settings larger than " +
           std::to_string(shared::kLargestSettingsDocument / (1024 * 1024)) +
           " MiB, the most Stillmoor Blocker keeps, so it was not saved.";
}

// What a page's save may not do to the names of blocks: a block it adds needs a name that shows
// as written and is no device block's (those are made on the command line), but a device block it
// renames (a rename that stands in the document stored) stays one, under a shown name fit for a new
// device block; neither takes a name another block goes by; a running block keeps its name and
// stays until it is stopped. No rename changes the kind of a block: a device block made a website
// & app block would be one that no lock of new blocks ever took.
std::optional<std::string> pageNamesRefusal(const shared::Settings& current, const shared::Settings& proposed,
                                            const Renames& renamed) {
    const Renames standing = standingRenames(current, proposed, renamed);
    for (const auto& [name, block] : proposed.blocks) {
        if (current.blocks.contains(name)) continue;
        auto from = standing.find(name);
        const bool device = from != standing.end() && shared::isDeviceBlockName(from->second);
        if (device && !shared::isDeviceBlockName(name)) {
            return shared::quotedBlockName(from->second) +
                   " is a device block: it can only be renamed to another device block's name.";
        }
        const std::string_view shown = device ? shared::displayBlockName(name) : std::string_view(name);
        switch (device ? shared::newDeviceBlockNameProblem(shown) : shared::newBlockNameProblem(name)) {
            case shared::NameProblem::none:
                break;
            case shared::NameProblem::blank:
                return "A block needs a name.";
            case shared::NameProblem::controlCharacters:
                return shared::inCurlyQuotes(shared::withControlCharactersEscaped(shown)) +
                       " can't be a block's name: it holds control characters.";
            case shared::NameProblem::reserved:
                return std::string(shared::kReservedNamesReason);
            case shared::NameProblem::devicePrefix:
                return std::string(shared::kDevicePrefixReason);
        }
        if (shared::isNameUsed(proposed.blocks, name, name))
            return "Invalid block name " + shared::inCurlyQuotes(shown) + ". " + std::string(shared::kUsedNameReason);
    }
    for (const auto& [name, block] : current.blocks) {
        if (proposed.blocks.contains(name) || !shared::isExactlyTrue(block.enabled)) continue;
        return shared::quotedBlockName(name) + " is running, so it can't be deleted or renamed. Stop it first.";
    }
    return std::nullopt;
}

// The page's document with the stored passwords of the blocks of the same names (none for a new
// block) and the settings password, so that a merge sees no password changed that the page left.
void takeStoredPasswords(shared::Settings& page, const shared::Settings& stored) {
    page.settings.password = stored.settings.password;
    for (auto& [name, block] : page.blocks) {
        auto it = stored.blocks.find(name);
        block.password = it == stored.blocks.end() ? std::string() : it->second.password;
    }
}

// A block renamed keeps the password of its old name, unless the save gives it one. Only a rename
// that stands in the document to be stored counts, as the guard judges it there: a claim on a block
// that the document still holds makes a copy, which is a new block.
void takeRenamedPasswords(shared::Settings& proposed, const shared::Settings& stored, const NewPasswords& passwords) {
    for (const auto& [to, from] : standingRenames(stored, proposed, passwords.renamed)) {
        if (!passwords.blocks.contains(to)) proposed.blocks.at(to).password = stored.blocks.at(from).password;
    }
}

void setNewPasswords(shared::Settings& page, const NewPasswords& passwords) {
    if (passwords.settings) page.settings.password = *passwords.settings;
    for (const auto& [name, password] : passwords.blocks) {
        if (auto block = page.blocks.find(name); block != page.blocks.end()) block->second.password = password;
    }
}

}  // namespace

GuardedChange changeUnderGuard(const OperationContext& context, ChangeAuthority authority,
                               const std::function<bool(shared::Settings&)>& change, shared::Openings proven) {
    return changeUnderGuard(context, authority, context.clock.now(), change, proven);
}

GuardedChange changeUnderGuard(const OperationContext& context, ChangeAuthority authority, Date now,
                               const std::function<bool(shared::Settings&)>& change, shared::Openings proven) {
    GuardedChange outcome;
    context.currentSettings.update([&](shared::Settings& current) {
        shared::Settings proposed = current;
        if (!change(proposed)) return;
        auto decision = lockGuard(current, proposed, now, authority, proven);
        if (!decision.document) {
            outcome = {GuardedChange::Effect::refused, std::move(decision.refusal)};
            return;
        }
        current = std::move(*decision.document);
        outcome.effect = GuardedChange::Effect::changed;
    });
    return outcome;
}

GuardedChange changeBlockUnderGuard(const OperationContext& context, ChangeAuthority authority, const std::string& name,
                                    const std::function<bool(shared::Block&)>& change, shared::Openings proven) {
    return changeUnderGuard(
        context, authority,
        [&](shared::Settings& settings) {
            auto block = settings.blocks.find(name);
            return block != settings.blocks.end() && change(block->second);
        },
        proven);
}

namespace {

// The page's document as it would replace `current`: its passwords the stored ones, with those the
// save sets, and, with `base`, its changes merged into `current`; or the clash that refuses it. A
// clash over a block renamed, by the page or by a save `renamesStored` holds, is told as a rename.
std::variant<shared::Settings, std::string> pageProposal(const std::optional<shared::Settings>& base,
                                                         const shared::Settings& edited, const NewPasswords& passwords,
                                                         const shared::Settings& current,
                                                         const storage::StoredRenames& renamesStored) {
    shared::Settings proposed = edited;
    takeStoredPasswords(proposed, current);
    setNewPasswords(proposed, passwords);
    if (base) {
        shared::Settings from = *base;
        takeStoredPasswords(from, current);
        storage::MergeRenames renames;
        for (const auto& [to, was] : passwords.renamed) {
            if (proposed.blocks.contains(to) && !proposed.blocks.contains(was)) renames.byWriter.insert(was);
        }
        for (const auto& [name, block] : from.blocks) {
            if (current.blocks.contains(name)) continue;
            if (auto now = renamesStored.renamedTo(name, current)) renames.elsewhere.emplace(name, std::move(*now));
        }
        auto merge = storage::mergeSettings(from, proposed, current, renames);
        if (!merge.merged) return std::move(merge.conflict);
        proposed = std::move(*merge.merged);
    }
    takeRenamedPasswords(proposed, current, passwords);
    return proposed;
}

}  // namespace

OperationOutcome storeFromPage(const OperationContext& context, const std::optional<shared::Settings>& base,
                               const shared::Settings& edited, const NewPasswords& passwords, shared::Openings proven) {
    // Between two engine runs, never under one.
    platform::MutexLock lock(context.blockMutex);
    const Date now = context.clock.now();
    std::optional<std::string> refusal;
    storage::SaveResult saved;
    {
        auto storage = context.storage;
        // From the document's encoding to its store, so that no later document is stored before it.
        platform::MutexLock saving(storage.currentSettings.savingMutex());
        std::optional<std::string> json;
        shared::Settings stored;
        const bool loaded = context.currentSettings.update([&](shared::Settings& current) {
            // Merge: the page's changes made to the document in force.
            auto proposal = pageProposal(base, edited, passwords, current, context.pageRenames);
            if (auto* clash = std::get_if<std::string>(&proposal)) {
                refusal = std::move(*clash);
                return;
            }
            // Guard: the lock guard with the page's authority, then what the page may do to names.
            auto decision = lockGuard(current, std::get<shared::Settings>(proposal), now, ChangeAuthority::page, proven,
                                      passwords.renamed);
            if (!decision.document) {
                refusal = std::move(decision.refusal);
                return;
            }
            if (auto refused = pageNamesRefusal(current, *decision.document, passwords.renamed)) {
                refusal = std::move(*refused);
                return;
            }
            // Encode: once, for its size and for the store.
            json = shared::encodeSettings(*decision.document);
            if (auto refused = documentSizeRefusal(json)) {
                refusal = std::move(*refused);
                return;
            }
            context.pageRenames.stored(current, *decision.document,
                                       standingRenames(current, *decision.document, passwords.renamed));
            current = std::move(*decision.document);
            stored = current;
        });
        if (!loaded) return OperationOutcome::refused("The settings are not loaded, so nothing can be saved.");
        if (refusal) return OperationOutcome::refused(std::move(*refusal));
        // Store: the text encoded above. A change made since waits for its own save.
        saved = storage::storeEncodedSettings(storage, stored, std::move(json));
    }
    context.runEngine();
    return OperationOutcome::ofSave(saved);
}

}  // namespace stillmoor::engine
