// Saving the document: the edited copy goes to Stillmoor Blocker with the one it was made from,
// and the document it answers with is shown.
import { copy } from "./dom.js";
import { answeredSettings, changeAnswer, changeProblem, isDone, patience, request } from "./bridge.js";
import { isReachable, state } from "./model.js";
import { withSettingsPassword } from "./dialogs.js";
import { showSettings } from "./refresh.js";

// What the page says of a save it did not send.
export const UNREACHABLE = "Nothing was saved: Stillmoor Blocker can\u2019t be reached from this page.";

// Saves `edited`, made from `base` (the document as the page last had it), with `extra` body keys
// (the settings password) and `passwords`, those the save sets ({settings, blocks: {name:
// password}, renamed: {new name: old name}}): the page's documents carry no password, and
// Stillmoor Blocker keeps every one it is not given. It makes the same changes to its document as
// it is now, so that what changed elsewhere meanwhile stays, and answers {result, reason, settings,
// locks}; undefined when it did not answer. Once the page has said that Stillmoor Blocker does not
// answer, nothing is sent to wait for an answer that can't come: the save is refused at once.
export async function saveDocument(base, edited, extra, passwords) {
  if (!isReachable()) return { result: "refused", reason: UNREACHABLE };
  const body = Object.assign({ data: JSON.stringify(edited), base: JSON.stringify(base) }, extra);
  if (passwords) body.passwords = JSON.stringify(passwords);
  return changeAnswer(await request("GetSettings", body, patience.save));
}

// Saves a change of the whole document made by `edit` on a copy, asking for the settings password
// where it guards changes; "" when stored, the reason otherwise, null when the user cancelled.
export async function saveChange(title, edit) {
  return withSettingsPassword("newwebs", title, async (extra) => {
    const base = copy(state.settings);
    const edited = copy(base);
    edit(edited);
    const answer = await saveDocument(base, edited, extra);
    const current = answeredSettings(answer);
    if (current) showSettings(current, answer.locks);
    return isDone(answer) ? "" : changeProblem(answer, "the change");
  });
}
