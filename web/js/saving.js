// Saving the document: the edited copy goes to Stillmoor Blocker with the one it was made from,
// and the document it answers with is shown.
import { copy } from "./dom.js";
import { answeredSettings, changeAnswer, changeProblem, isDone, patience, request } from "./bridge.js";
import { state } from "./model.js";
import { withSettingsPassword } from "./dialogs.js";
import { showSettings } from "./refresh.js";

// Saves `edited`, made from `base` (the document as the page last had it), with `extra` body keys
// (the settings password) and `passwords`, those the save sets ({settings, blocks: {name:
// password}, renamed: {new name: old name}}): the page's documents carry no password, and
// Stillmoor Blocker keeps every one it is not given. It makes the same changes to its document as
// it is now, so that what changed elsewhere meanwhile stays, and answers {result, reason, settings,
// locks}; undefined when it did not answer.
export async function saveDocument(base, edited, extra, passwords) {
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
