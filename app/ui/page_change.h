#pragma once

#include <nlohmann/json.hpp>

#include "shared/result.h"
#include "shared/settings.h"

// What changed between two settings documents as the page holds them, in the form the page and
// the agent send each other instead of whole documents. A change of an object is an object of up
// to four members, each left out when empty:
//   "set":    {member: value}    members added, or given a new value whole;
//   "remove": [member]           members taken away;
//   "change": {member: change}   members that are objects, changed member by member (this form);
//   "lists":  {member: {"removed": [entry], "added": [entry]}}
//                                members that are lists of texts: the entries removed, then the
//                                entries added at the end, as a save merges lists.
// A list whose change cannot be said that way (an entry listed twice, an order changed) is set
// whole, and so is one whose removed and added entries are no shorter than the list itself.
// The settings page builds the same form (web/js/changes.js).
namespace stillmoor::ui {

using PageJson = nlohmann::ordered_json;

// The change that makes `to` of `from`, both objects.
PageJson pageChange(const PageJson& from, const PageJson& to);

// Whether `change` is empty: `to` was `from`.
bool isNoChange(const PageJson& change);

// Makes `change` of `document`, an object; false when it does not fit it (a member it changes is
// missing or of another kind, an entry it removes is not listed or one it adds is), or is no
// change at all, when `document` is left in between.
bool applyPageChange(PageJson& document, const PageJson& change);

// The same between two settings documents as the page holds them: said of their options, their
// application state and the blocks that differ alone, which are few (a block whose lists the two
// share is the same without a look at its entries). As the change of their JSON whole.
PageJson pageChange(const shared::Settings& from, const shared::Settings& to);

// The two documents of a page's save: the one the page's edits started from (`sent`, the document
// it was sent, with `baseChange` made to it where given) and the edited one (that with `change`
// made to it). Each change is made to the JSON of the blocks it names alone; the others are the
// sent document's, shared. As applyPageChange on the whole JSON, then the codec.
struct PageSaveDocuments {
    shared::Settings base;
    shared::Settings edited;
};
enum class PageChangeRefusal {
    unfit,           // a change does not fit its document
    baseUnreadable,  // the base does not read as a settings document
    unreadable,      // nor does the edited one
};
shared::Result<PageSaveDocuments, PageChangeRefusal> pageSaveDocuments(const shared::Settings& sent,
                                                                       const PageJson* baseChange,
                                                                       const PageJson& change);

}  // namespace stillmoor::ui
