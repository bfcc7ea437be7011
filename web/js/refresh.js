// The document and the allowances as the application sends them; what shows them hears of them
// through the model.
import { $, status } from "./dom.js";
import { askValue, parsedJson, patience } from "./bridge.js";
import { notify, state } from "./model.js";

function isLocksValue(locks) {
  return Boolean(locks) && typeof locks === "object" && typeof locks.blocks === "object" && locks.blocks !== null;
}

// Makes `settings` the document in force, with `locks`, what holds each of its blocks; without
// them the page asks for them.
export function showSettings(settings, locks) {
  state.settings = settings;
  if (isLocksValue(locks)) state.locks = locks;
  else refreshLocks();
  notify("document");
}

// The document changed outside the page.
export function ForceSettingsUpdate(settings, locks) {
  if (!settings || typeof settings !== "object" || !settings.blocks) return;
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

export async function loadSettings() {
  status("Loading the settings\u2026");
  const [settings, locks] = await Promise.all([askValue("settings", patience.answer), askValue("locks", patience.answer)]);
  if (settings && typeof settings === "object" && settings.blocks) {
    status("");
    ForceSettingsUpdate(settings, parsedJson(locks));
    return;
  }
  status("Stillmoor Blocker did not send the settings. Trying again\u2026");
  setTimeout(loadSettings, patience.answer);
}

export async function updateTheme() {
  const setting = state.settings ? state.settings.settings.theme : "light";
  let dark = setting === "dark";
  if (setting === "system") dark = (await askValue("theme", patience.answer)) === "dark";
  document.documentElement.classList.toggle("dark", dark);
}
