// What the page's own options show or hide: reminders beside the block being edited, more about
// each block in the list, a note in Browsers. Panels that an option may hide carry
// `data-shown-by="<option>"`; the style hides them while the option is "false".
import { $, h } from "./dom.js";
import { DAY_NAMES, isDeviceBlock, onChange, stampTime, state, weekStartIndex } from "./model.js";
import { clockText, dateTimeText } from "./times.js";
import { scheduleText } from "./schedule.js";

// The options that hide panels marked with them.
const PANEL_OPTIONS = ["showEditBreakSchedule"];

// The page's own reminders are shown unless switched off.
function shows(option) {
  return !state.settings || state.settings.settings[option] !== "false";
}

function daysText(digits) {
  const days = new Set(Array.from(String(digits)).filter((c) => c >= "0" && c <= "6").map(Number));
  if (days.size === 7) return "every day";
  const first = weekStartIndex();
  const ordered = [0, 1, 2, 3, 4, 5, 6].map((i) => (first + i) % 7).filter((day) => days.has(day));
  return "every " + ordered.map((day) => DAY_NAMES[day]).join(", ");
}

// When the block starts by itself, in words; "" when it does not.
export function autostartText(autostart) {
  const text = typeof autostart === "string" ? autostart : "none";
  if (text === "login") return "Starts by itself at login";
  if (text.startsWith("schedule")) return "Starts by itself as each period of its schedule begins";
  const fields = text.split(",");
  if (text.startsWith("time,") && fields.length >= 7) {
    const date = stampTime(fields.slice(1, 6).join(","));
    if (date === null) return "";
    return "Starts by itself on " + dateTimeText(date) + (fields[6] === "true" ? ", locked until then" : "");
  }
  if (text.startsWith("window,") && fields.length >= 4) {
    const [hour, minute] = [Number(fields[1]), Number(fields[2])];
    if (!Number.isInteger(hour) || !Number.isInteger(minute)) return "";
    const days = daysText(fields[3]);
    if (days === "every ") return "";
    return "Starts by itself " + days + " at " + clockText(hour * 60 + minute);
  }
  return "";
}

// The lines of the block list's "Runs" column.
export function runsLines(block) {
  const scheduled = block.type !== "continuous";
  const lines = [scheduled ? "On a schedule (" + block.schedule.length + ")" : "All the time"];
  if (scheduled && state.settings.additional.scheduleShowAll === "true") lines.push(...block.schedule.map(scheduleText));
  const autostart = shows("showAutostart") ? autostartText(block.autostart) : "";
  if (autostart) lines.push(autostart);
  return lines;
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
    if (fields.type === "continuous") hints.push("No schedule: once started, this block runs all the time until it is stopped.");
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
