// The document and the allowances as the application sends them; what shows them hears of them
// through the model.
import { $, status } from "./dom.js";
import { askValue, parsedJson, patience } from "./bridge.js";
import { notify, state } from "./model.js";

// Makes `settings` the document in force.
export function showSettings(settings) {
  state.settings = settings;
  notify("document");
}

// The document changed outside the page.
export function ForceSettingsUpdate(settings) {
  if (!settings || typeof settings !== "object" || !settings.blocks) return;
  showSettings(settings);
  updateTheme();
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
  const settings = await askValue("settings", patience.answer);
  if (settings && typeof settings === "object" && settings.blocks) {
    status("");
    ForceSettingsUpdate(settings);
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
