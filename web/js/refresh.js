// The document and the allowances as the application sends them; what shows them hears of them
// through the model.
import { $, nextTurn, status } from "./dom.js";
import { askValue, onDocumentLost, parsedJson, patience, takeDocument, versionOf } from "./bridge.js";
import { notify, state } from "./model.js";

function isLocksValue(locks) {
  return Boolean(locks) && typeof locks === "object" && typeof locks.blocks === "object" && locks.blocks !== null;
}

// Makes `settings` the document in force, with `locks`, what holds each of its blocks; without
// them the page asks for them. A document older than the one shown (an answer read after a push
// that came later) is not shown over it.
export function showSettings(settings, locks) {
  if (versionOf(settings) < versionOf(state.settings)) return;
  state.settings = settings;
  if (isLocksValue(locks)) state.locks = locks;
  else refreshLocks();
  notify("document");
}

// The document changed outside the page: sent whole, numbered `version` where it is.
export function ForceSettingsUpdate(settings, locks, version) {
  if (!settings || typeof settings !== "object" || !settings.blocks) return;
  takeDocument({ settings: settings, version: version });
  showSettings(settings, locks);
  updateTheme();
}

// The same, sent as what changed since the document numbered `from`; a change the page can't make
// to what it holds has it ask for the whole document.
export function ForceSettingsChange(change, locks, from, version) {
  const settings = takeDocument({ change: change, from: from, version: version });
  if (!settings) return;
  showSettings(settings, locks);
  updateTheme();
}

// A lock started or ended without the document changing.
export function ForceLocksUpdate(locks) {
  if (!isLocksValue(locks) || !state.settings) return;
  state.locks = locks;
  notify("document");
}

export async function refreshLocks() {
  const locks = parsedJson(await askValue("locks", patience.answer));
  ForceLocksUpdate(locks);
}

export function ForceUpdateUpdate(available) {
  $("update-notice").hidden = !(available === true || available === "true");
}

export async function refreshAllowances() {
  const allowances = parsedJson(await askValue("allowances", patience.answer));
  if (!allowances || typeof allowances !== "object") return;
  state.allowances = allowances;
  if (!state.settings) return;
  notify("allowances");
}

// Asks for the whole document, numbered, with what holds its blocks; whether it came.
export async function fetchDocument() {
  const answer = await askValue("document", patience.answer);
  const settings = answer && typeof answer === "object" ? answer.settings : null;
  if (!settings || typeof settings !== "object" || !settings.blocks) return false;
  // Drawn in a task apart from the one that read it, which a large document makes long enough.
  await nextTurn();
  // Taken as it arrived (bridge.js); shown unless a newer one came meanwhile.
  showSettings(settings, answer.locks);
  updateTheme();
  return true;
}

export async function loadSettings() {
  status("Loading the settings\u2026");
  if (await fetchDocument()) {
    status("");
    return;
  }
  status("Stillmoor Blocker did not send the settings. Trying again\u2026");
  setTimeout(loadSettings, patience.answer);
}

// A change the page could not make: it asks for the document again, once at a time.
let fetching = null;
onDocumentLost(() => {
  if (!fetching) fetching = fetchDocument().finally(() => (fetching = null));
});

export async function updateTheme() {
  const setting = state.settings ? state.settings.settings.theme : "light";
  let dark = setting === "dark";
  if (setting === "system") dark = (await askValue("theme", patience.answer)) === "dark";
  document.documentElement.classList.toggle("dark", dark);
}
