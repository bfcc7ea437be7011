// Showing the document and the allowances as the application sends them.
import { $, status } from "./dom.js";
import { askValue, parsedJson, patience } from "./bridge.js";
import { state } from "./model.js";
import { renderBlocks } from "./blocks.js";
import { followDocument, renderEditor } from "./editor.js";
import { renderDays } from "./schedule.js";
import { renderStatsControls } from "./statistics.js";
import { restoreSearch } from "./search.js";
import { updateTrayText } from "./tray.js";

// Shows `settings` as the document in force. The block being edited keeps the user's changes.
export function showSettings(settings) {
  state.settings = settings;
  followDocument();
  renderDays();
  renderBlocks();
  renderEditor();
  if (!$("stats-view").hidden) renderStatsControls();
  restoreSearch();
  updateTrayText();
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
  renderBlocks();
  if (state.selected) renderEditor();
  restoreSearch();
  updateTrayText();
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
