// Saving the document: what the page changed goes to Stillmoor Blocker, as changes from a document
// it sent, and the document it answers with is shown.
import { answeredSettings, changeAnswer, changeProblem, isDone, patience, receivedDocument, request } from "./bridge.js";
import { documentChange, isNoChange } from "./changes.js";
import { editable, isReachable, state } from "./model.js";
import { restate } from "./dom.js";
import { withSettingsPassword } from "./dialogs.js";
import { fetchDocument, showSettings } from "./refresh.js";

// What the page says of a save it did not send.
export const UNREACHABLE = "Nothing was saved: Stillmoor Blocker can\u2019t be reached from this page.";

// How often a save is sent again when Stillmoor Blocker no longer holds the document it named.
const TRIES = 3;

// Saves `edited`, made from `base` (the document as the page last had it), with `extra` body keys
// (the settings password) and `passwords`, those the save sets ({settings, blocks: {name:
// password}, renamed: {new name: old name}}): the page's documents carry no password, and
// Stillmoor Blocker keeps every one it is not given. It is sent as two changes: from the document
// Stillmoor Blocker last sent to `base`, and from `base` to `edited`; Stillmoor Blocker makes the
// same changes to its document as it is now, so that what changed elsewhere meanwhile stays, and
// answers {result, reason, settings, locks} (bridge.js). Once the page has said that Stillmoor
// Blocker does not answer, nothing is sent to wait for an answer that can't come: the save is
// refused at once. Neither document is changed.
export async function saveDocument(base, edited, extra, passwords) {
  if (!isReachable()) return { result: "refused", reason: UNREACHABLE };
  onTheirWay += 1;
  try {
    return await sendDocument(base, edited, extra, passwords);
  } finally {
    onTheirWay -= 1;
    // The last answered: the saving the foot still says goes on is over.
    if (onTheirWay === 0 && savedOwed) {
      savedOwed = false;
      restate(SAVING, "Saved.");
    }
  }
}

// How many saves are on their way: sent, or about to be, and not answered yet.
let onTheirWay = 0;
// Whether the foot said that saving goes on, of a save that was stored, until the others end.
let savedOwed = false;
const SAVING = "Saving\u2026";

// What the foot says of a save that was stored: "Saved." only once no other save is on its way,
// which may not be stored yet; until then, that saving goes on, and "Saved." follows when the last
// is answered, unless something else was said meanwhile.
export function savedText() {
  if (onTheirWay === 0) return "Saved.";
  savedOwed = true;
  return SAVING;
}

async function sendDocument(base, edited, extra, passwords) {
  const change = documentChange(base, edited);
  for (let tries = 1; ; tries += 1) {
    if (receivedDocument().version === null) await fetchDocument();
    const from = receivedDocument();
    if (from.version === null) return changeAnswer(undefined);
    const body = Object.assign({ version: String(from.version), change: change }, extra);
    const baseChange = documentChange(from.document, base);
    if (!isNoChange(baseChange)) body.baseChange = baseChange;
    if (passwords) body.passwords = JSON.stringify(passwords);
    const answer = changeAnswer(await request("GetSettings", body, patience.save, edited));
    // Its answer brought the page the document it holds now: the same save goes again from there.
    if (!answer || answer.result !== "outdated" || tries === TRIES) return answer;
  }
}

// Saves a change of the whole document made by `edit` on an editable copy (model.js `editable`),
// asking for the settings password where it guards changes; `what` names it where it may not have
// happened. Resolves with {said, answer}: `said` "" when stored, the reason otherwise, null when the
// user cancelled; `answer` the last answer (bridge.js), if any.
export async function saveChange(title, edit, what = "the change") {
  let answer;
  const said = await withSettingsPassword("newwebs", title, async (extra) => {
    const base = state.settings;
    const edited = editable(base);
    edit(edited);
    answer = await saveDocument(base, edited, extra);
    const current = answeredSettings(answer);
    if (current) showSettings(current, answer.locks);
    return isDone(answer) ? "" : changeProblem(answer, what);
  });
  return { said: said, answer: answer };
}
