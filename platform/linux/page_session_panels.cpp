/*
 * Shows the open and save panels through the connected page. beginPanel files each panel under a
 * fresh id with its page's stream and sends the page a panel event; the page then lists folders
 * with panel/<id>/list and posts its choice to panel/<id>/answer. A panel's rules are copied out
 * under the mutex, so listing and checking a choice run unlocked. The completion is then taken
 * under the lock a second time, so each panel is answered at most once. A page that leaves has its
 * panels cancelled by detachLocked.
 */
#include <algorithm>

#include "platform/linux/page_session.h"
#include "platform/linux/page_session_json.h"

// The open and save panels, which the page shows as its own chooser.
namespace stillmoor::platform {

namespace fs = std::filesystem;
using nlohmann::json;
using page_http::kBadRequest;
using page_http::kNoContent;
using page_http::kNotFound;
using page_http::Reply;
using page_http::RequestHead;

namespace {

// A refusal with the words the chooser shows for it: an item whose name, or a folder's on the way
// to it, is not UTF-8 text is named, since nothing the user does in the chooser can reach it;
// otherwise the chooser's own words say what was refused.
Reply refusal(int status, const Paths& paths, std::string_view systemPath) {
    // The reply carries a reason only when some name on the way to systemPath is not UTF-8; any
    // other refusal is the bare status.
    const auto name = page_chooser::nameNotUtf8(paths, systemPath);
    if (!name) return Reply::withStatus(status);
    const json reason = {{"reason", "The name \u201c" + *name +
                                        "\u201d is not UTF-8 text, so it cannot be used here. Rename it first."}};
    return Reply{status, "application/json", page_session_json::dumped(reason), {}, 0, {}};
}

}  // namespace

void PageSession::beginOpenPanel(OpenPanelOptions options, FilePanels::OpenCompletion completion) {
    assertOnMainQueue();
    // An open panel has no title or suggested name, so both go as empty strings.
    beginPanel(page_chooser::Rules::of(options), options.directory, "", "", std::move(completion));
}

void PageSession::beginSavePanel(SavePanelOptions options, FilePanels::SaveCompletion completion) {
    assertOnMainQueue();
    beginPanel(page_chooser::Rules::of(options), options.directory, options.title, options.nameFieldValue,
               std::move(completion));
}

void PageSession::beginPanel(page_chooser::Rules rules, const std::optional<fs::path>& directory,
                             const std::string& title, const std::string& name, PanelCompletion completion) {
    const auto folder = page_chooser::startFolder(services_.paths, directory);
    MutexLock lock(mutex_);
    if (!page_) {
        // Nowhere to show the panel: it is as if the user cancelled it.
        lock.unlock();
        // Queued rather than called, so the caller's completion never runs inside beginPanel
        // itself.
        services_.mainQueue.async(cancelling(std::move(completion)));
        return;
    }
    // Ids come from the same counter as streams and evaluations, so a panel's id never equals one
    // of theirs.
    const auto id = nextId_++;
    json event = {{"kind", "panel"},
                  {"panel", id},
                  {"mode", rules.save ? "save" : "open"},
                  {"title", title},
                  {"name", name},
                  {"folder", folder},
                  {"files", rules.files},
                  {"folders", rules.folders},
                  {"multiple", rules.multiple},
                  {"types", rules.types}};
    // Kept with the page's stream id, so detachLocked cancels the panel if that page leaves before
    // answering; a page already ending drops the event, and the panel waits for that cancel.
    openPanels_[id] = {page_->id, std::move(rules), std::move(completion)};
    sendLocked(event);
}

std::optional<page_chooser::Rules> PageSession::panelRules(std::optional<std::uint64_t> id) const {
    MutexLock lock(mutex_);
    // An id that did not parse as a number is treated as an unknown panel.
    auto it = id ? openPanels_.find(*id) : openPanels_.end();
    if (it == openPanels_.end()) return std::nullopt;
    // Copied out, so the caller works on the rules without the mutex.
    return it->second.rules;
}

Reply PageSession::listPanelFolder(const RequestHead& head, std::string_view path) const {
    if (!path.starts_with("panel/") || !path.ends_with("/list")) return Reply::withStatus(kNotFound);
    // For "panel/42/list", 13 characters long, the id is the 13 - 6 - 5 = 2 characters after
    // "panel/", which is "42".
    const auto rules = panelRules(page_http::numberIn(path.substr(6, path.size() - 6 - 5)));
    if (!rules) return Reply::withStatus(kNotFound);
    const auto folder = head.queryValue("folder");
    const auto listing = page_chooser::list(services_.paths, *rules, folder);
    // A folder that cannot be listed gives 404, with the UTF-8 reason when that is why.
    if (!listing) return refusal(kNotFound, services_.paths, folder);
    json entries = json::array();
    for (const auto& entry : listing->entries) {
        entries.push_back({{"name", entry.name}, {"folder", entry.folder}, {"selectable", entry.selectable}});
    }
    json answer = {{"folder", listing->folder}, {"entries", std::move(entries)}};
    answer["parent"] = listing->parent ? json(*listing->parent) : json(nullptr);
    return Reply::withContent(page_session_json::dumped(answer), "application/json");
}

Reply PageSession::answerPanel(std::optional<std::uint64_t> id, const json& body) {
    const auto found = panelRules(id);
    if (!found) return Reply::withStatus(kNotFound);
    const auto& rules = *found;
    const auto cancel = body.find("cancel");
    // Only a JSON boolean true cancels; "cancel": 1 counts as no cancel, so the choice is checked.
    const bool cancelled = cancel != body.end() && cancel->is_boolean() && cancel->get<bool>();
    OpenPanelResult openResult;
    SavePanelResult saveResult;
    // When cancelled, both results stay default-constructed, and the completion gets the one of
    // its panel's kind.
    if (!cancelled && rules.save) {
        const auto folder = page_session_json::stringMember(body, "folder").value_or("");
        auto path = page_chooser::saveChoice(services_.paths, rules, folder,
                                             page_session_json::stringMember(body, "name").value_or(""));
        if (!path) return refusal(kBadRequest, services_.paths, folder);
        saveResult = {PanelResponse::ok, std::move(*path)};
    } else if (!cancelled) {
        std::vector<std::string> items;
        // A missing or non-array items member gives an empty list, which openChoice judges like
        // any other.
        if (auto it = body.find("items"); it != body.end() && it->is_array()) {
            for (const auto& item : *it) {
                if (!item.is_string()) return Reply::withStatus(kBadRequest);
                items.push_back(item.get<std::string>());
            }
        }
        auto paths = page_chooser::openChoice(services_.paths, rules, items);
        if (!paths) {
            // One folder is looked through at most, however many items the page names.
            const auto shown = std::find_if(items.begin(), items.end(), [](const std::string& item) {
                return item.find(page_chooser::kReplacementCharacter) != std::string::npos;
            });
            if (shown == items.end()) return Reply::withStatus(kBadRequest);
            return refusal(kBadRequest, services_.paths, *shown);
        }
        openResult = {PanelResponse::ok, std::move(*paths)};
    }
    PanelCompletion completion;
    {
        MutexLock lock(mutex_);
        // Looked up again because the mutex was let go: the panel may have been answered or
        // cancelled meanwhile, and only the request that erases it passes its completion on; id is
        // set, since panelRules found it.
        auto it = openPanels_.find(*id);
        if (it == openPanels_.end()) return Reply::withStatus(kNotFound);  // answered meanwhile
        completion = std::move(it->second.completion);
        openPanels_.erase(it);
    }
    services_.mainQueue.async(
        [completion = std::move(completion), openResult = std::move(openResult), saveResult = std::move(saveResult)] {
            if (const auto* open = std::get_if<FilePanels::OpenCompletion>(&completion)) {
                (*open)(openResult);
            } else {
                std::get<FilePanels::SaveCompletion>(completion)(saveResult);
            }
        });
    return Reply::withStatus(kNoContent);
}

}  // namespace stillmoor::platform
