// What the page's own options show or hide: reminders beside the block being edited, a note in
// Browsers (more about each block in the list is runs.js). Panels that an option may hide carry
// `data-shown-by="<option>"`; the style hides them while the option is "false".
import { $, h } from "./dom.js";
import { isDeviceBlock, onChange, shows, state } from "./model.js";
import { runsForItsTime } from "./runs.js";

// The options that hide panels marked with them.
const PANEL_OPTIONS = ["showEditBreakSchedule"];

// How a block not on a schedule runs once started.
function unscheduledHint(name, fields) {
  if (runsForItsTime(name, fields)) return "No schedule: once started, it runs for the time it is started for, then ends.";
  if (isDeviceBlock(name) && fields.lockUnblock !== "true") {
    return "No schedule: once started, it is locked for the time it is started for, then runs on until it is stopped.";
  }
  return "No schedule: once started, this block runs all the time until it is stopped.";
}

function editorHints() {
  const name = state.selected;
  const block = name && state.settings && state.settings.blocks[name];
  if (!block) return [];
  // What the user has changed counts already.
  const fields = Object.assign({}, block, state.draft || {});
  const hints = [];
  if (shows("showNoLockSet") && !isDeviceBlock(name) && fields.lock === "none") {
    hints.push("No lock is set up: once started, this block can be stopped at any time, unless a lock is chosen when it starts.");
  }
  if (shows("showNoSchedule")) {
    if (fields.type === "continuous") hints.push(unscheduledHint(name, fields));
    else if (fields.schedule.length === 0) hints.push("On a schedule with no periods yet: it blocks nothing until a period is added.");
  }
  return hints;
}

function renderHints() {
  const list = $("editor-hints");
  if (list) list.replaceChildren(...editorHints().map((text) => h("li", {}, text)));
  const hidden = state.settings ? PANEL_OPTIONS.filter((option) => !shows(option)) : [];
  document.documentElement.dataset.pageHides = hidden.join(" ");
  const advice = $("extension-advice");
  if (advice) advice.hidden = !(state.settings && state.settings.settings.showExtensionWarning === "true");
}

export function startHints() {
  $("editor-summary").after(h("ul", { id: "editor-hints", className: "hints" }));
  for (const what of ["document", "open", "draft"]) onChange(what, renderHints);
}
