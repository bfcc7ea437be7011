// The settings page of Stillmoor Blocker. It asks the application for everything it shows through
// named messages (bridge.js) and receives answers and pushes as calls of the functions listed in
// PAGE_FUNCTIONS below, the only names it puts in the global scope.
import { $, countTurns, status } from "./dom.js";
import { onNoAnswer, onSlow, post, resolvePromise } from "./bridge.js";
import { change, leavingProblem, onChange, state } from "./model.js";
import { checkConnection, watchConnection } from "./connection.js";
import { addBlock, exportBlocks, importBlocks, renderBlocks, startBlockList } from "./blocks.js";
import {
  closeEditor,
  deleteBlock,
  discardEditor,
  followDocument,
  redoAction,
  renameBlock,
  renderEditor,
  saveEditor,
  startEditor,
  startOrStopEdited,
  undoAction,
} from "./editor.js";
import { LISTS, addFromForm, addListTools, exportList, importList, pick } from "./lists.js";
import { addSchedule, renderDays, tidyClockField } from "./schedule.js";
import { wireBreaks } from "./breaks.js";
import { wireBreakNow } from "./breaknow.js";
import { wireLock } from "./lock.js";
import { wireAutostart } from "./autostart.js";
import { wireAccounts } from "./accounts.js";
import { wireDevices } from "./devices.js";
import { renderPause, wirePause } from "./pause.js";
import { loadRules } from "./rules.js";
import { deleteStatistics, exportStatistics, renderStatsControls, showChart } from "./statistics.js";
import { refreshBrowsers } from "./browsers.js";
import {
  customSearch_HighlightAllOccurencesOfString,
  customSearch_RemoveAllHighlights,
  customSearch_SearchNext,
  customSearch_SearchPrev,
  restoreSearch,
} from "./search.js";
import { ForceLocksUpdate, ForceSettingsChange, ForceSettingsUpdate, ForceUpdateUpdate, loadSettings, refreshAllowances, updateTheme } from "./refresh.js";
import { updateTrayText } from "./tray.js";
import { showPreferences, startPreferences } from "./preferences.js";
import { startHints } from "./hints.js";

function showView(view) {
  // What the bar said was said of the view left.
  if ($(view + "-view").hidden) status("");
  for (const tab of document.querySelectorAll(".tab")) {
    if (tab.dataset.view === view) tab.setAttribute("aria-current", "page");
    else tab.removeAttribute("aria-current");
  }
  $("blocks-view").hidden = view !== "blocks";
  $("stats-view").hidden = view !== "stats";
  $("browsers-view").hidden = view !== "browsers";
  $("prefs-view").hidden = view !== "prefs";
  showPreferences(view === "prefs");
  if (view === "stats") renderStatsControls();
  if (view === "browsers") refreshBrowsers();
}

// The application asks the page to show its browser list; 2 means a browser's extension is off.
function updateBrowserList(code) {
  $("browser-warning").hidden = Number(code) !== 2;
  showView("browsers");
}

// Shows the document in force. The block being edited keeps the user's changes.
function showDocument() {
  followDocument();
  renderDays();
  renderBlocks();
  renderPause();
  renderEditor();
  if (!$("stats-view").hidden) renderStatsControls();
  restoreSearch();
  updateTrayText();
}

function showAllowances() {
  renderBlocks();
  if (state.selected) renderEditor();
  restoreSearch();
  updateTrayText();
}

// The support page opens in a browser, often behind this window: the page says where it went.
function openHelp() {
  post("HelpButton", {});
  status("Stillmoor Blocker was asked to open its support page in your browser.");
}

// Nothing in the page depends on having the focus.
function focusLost() {}

// The functions Stillmoor Blocker calls by the scripts it evaluates in the page.
const PAGE_FUNCTIONS = {
  resolvePromise,
  ForceSettingsUpdate,
  ForceSettingsChange,
  ForceLocksUpdate,
  ForceUpdateUpdate,
  updateBrowserList,
  updateTheme,
  focusLost,
  undoAction,
  redoAction,
  customSearch_RemoveAllHighlights,
  customSearch_HighlightAllOccurencesOfString,
  customSearch_SearchNext,
  customSearch_SearchPrev,
};

for (const [name, call] of Object.entries(PAGE_FUNCTIONS)) {
  Object.defineProperty(window, name, { value: call, enumerable: true });
}

// Ctrl+S saves what the Save button would, and never the browser's copy of the page.
function saveShortcut() {
  if (!$("editor-actions").hidden && !$("editor-save").disabled && !document.querySelector("dialog[open]")) saveEditor();
}

function on(id, kind, action) {
  $(id).addEventListener(kind, action);
}

function start() {
  countTurns();
  onChange("document", showDocument);
  onChange("allowances", showAllowances);
  startEditor();
  startBlockList();
  startHints();
  startPreferences();

  for (const tab of document.querySelectorAll(".tab")) tab.addEventListener("click", () => showView(tab.dataset.view));
  on("zoom-in", "click", () => post("ZoomIn", {}));
  on("zoom-out", "click", () => post("ZoomOut", {}));
  on("zoom-reset", "click", () => post("ResetZoom", {}));
  on("update-button", "click", () => post("UpdateButton", {}));
  on("story-button", "click", () => post("StoryButton", {}));
  on("help-button", "click", openHelp);

  for (const field of Object.keys(LISTS)) addListTools(field);
  on("web-add", "submit", (event) => addFromForm(event, "web"));
  on("exceptions-add", "submit", (event) => addFromForm(event, "exceptions"));
  on("apps-add-title", "submit", (event) => addFromForm(event, "apps"));
  on("apps-pick-app", "click", () => pick("app"));
  on("apps-pick-folder", "click", () => pick("folder"));
  on("apps-pick-file", "click", () => pick("file"));
  on("web-import", "click", () => importList("addList", "web"));
  on("apps-import", "click", () => importList("appList", "apps"));
  on("web-export", "click", () => exportList("Websites", "web"));
  on("apps-export", "click", () => exportList("apps", "apps"));
  on("block-add", "submit", addBlock);
  on("import-blocks", "click", importBlocks);
  on("export-blocks", "click", exportBlocks);
  for (const input of document.querySelectorAll('input[name="block-type"]')) {
    input.addEventListener("change", () => change((draft) => (draft.type = input.value)));
  }
  on("schedule-add", "submit", addSchedule);
  on("schedule-start", "change", () => tidyClockField($("schedule-start"), false));
  on("schedule-end", "change", () => tidyClockField($("schedule-end"), true));
  wireBreaks();
  wireBreakNow();
  wireLock();
  wireAutostart();
  wireAccounts();
  wireDevices();
  wirePause();
  on("editor-save", "click", saveEditor);
  on("editor-discard", "click", discardEditor);
  on("editor-close", "click", closeEditor);
  on("editor-start", "click", startOrStopEdited);
  on("editor-rename", "click", renameBlock);
  on("editor-delete", "click", deleteBlock);

  on("stats-form", "submit", showChart);
  on("stats-chart", "change", renderStatsControls);
  on("stats-export", "click", exportStatistics);
  on("stats-delete", "click", deleteStatistics);
  on("browsers-refresh", "click", refreshBrowsers);
  on("install-chrome", "click", () => post("InstallChrome", {}));
  on("install-firefox", "click", () => post("InstallFirefox", {}));

  document.addEventListener("keydown", (event) => {
    if (!(event.ctrlKey || event.metaKey) || event.altKey) return;
    const typing = event.target instanceof HTMLInputElement || event.target instanceof HTMLTextAreaElement;
    if (event.key === "+" || event.key === "=") post("ZoomIn", {});
    else if (event.key === "-") post("ZoomOut", {});
    else if (event.key === "0") post("ResetZoom", {});
    else if (!typing && event.key.toLowerCase() === "z") (event.shiftKey ? redoAction : undoAction)();
    else if (!event.shiftKey && event.key.toLowerCase() === "s") saveShortcut();
    else return;
    event.preventDefault();
  });
  // Edits not yet saved, and what was typed for the block and not added, are not lost by leaving
  // the page unawares.
  window.addEventListener("beforeunload", (event) => {
    if (!leavingProblem()) return;
    event.preventDefault();
    event.returnValue = "";
  });
  onNoAnswer(() => {
    checkConnection();
  });
  // A large change on a busy machine takes its time; Stillmoor Blocker has it in hand. What the page
  // only reads comes when it comes.
  onSlow((name) => {
    if (name === "GetSettings") status("The save is on its way: Stillmoor Blocker has it and is still at work on it.");
    else if (name !== "GetValue") status("Stillmoor Blocker has the request and is still at work on it.");
  });

  renderDays();
  loadSettings();
  loadRules();
  refreshAllowances();
  watchConnection();
  // The application recomputes the allowances once a minute.
  setInterval(refreshAllowances, 60000);
}

start();
