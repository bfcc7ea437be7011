// What the page holds of the settings, what it reads from a block, and the block being edited as a
// draft with its undo.
import { copy, quoted, two } from "./dom.js";

export const state = {
  settings: null, // the document as the application last sent it
  allowances: {},
  selected: null, // the name of the block being edited
  draft: null, // its editable fields, as the user changed them
  saved: null, // the same fields as last loaded or saved
  undo: [],
  redo: [],
  rules: null, // how the lock guard classifies each field and option, once the agent has said
};

// What happens on the page, for the modules above the one it happens in: "document" (a new
// document is in force), "allowances" (new counts came), "draft" (the draft was edited), "open"
// (a block was chosen for editing; its name, and {focusFirstField: true} for a block just added),
// "rules" (the agent said what may change on a locked block), "period" (a scheduled period was
// chosen to edit its break; its place). Views hear of it here, never by importing the editor.
const listeners = { document: [], allowances: [], draft: [], open: [], rules: [], period: [] };

export function onChange(what, listener) {
  listeners[what].push(listener);
}

export function notify(what, ...details) {
  for (const listener of listeners[what]) listener(...details);
}

// A block as the page adds it, switched off.
export const NEW_BLOCK = {
  enabled: "false",
  autostart: "none",
  type: "continuous",
  timer: "",
  startTime: "",
  pomodoroTime: "",
  lock: "none",
  lockUnblock: "true",
  restartUnblock: "true",
  break: "none",
  password: "",
  randomTextLength: "30",
  window: "lock@9,0@17,0",
  users: "all",
  web: [],
  // Local files stay reachable, as in the blocks the command line adds.
  exceptions: ["file://*.*"],
  apps: [],
  schedule: [],
  customUsers: [],
};

// The exception every new block has, and what it is for.
export const LOCAL_FILES = "file://*.*";
export const LOCAL_FILES_NOTE = "lets files on this computer open in the browser, such as saved pages and PDFs";

export const DAY_NAMES = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];

// The durations of a timed start, as the status menu offers them.
export const TIMED_STARTS = [
  [5, "5 minutes"],
  [10, "10 minutes"],
  [15, "15 minutes"],
  [20, "20 minutes"],
  [25, "25 minutes"],
  [30, "30 minutes"],
  [40, "40 minutes"],
  [45, "45 minutes"],
  [50, "50 minutes"],
  [60, "1 hour"],
  [90, "90 minutes"],
  [120, "2 hours"],
  [180, "3 hours"],
  [240, "4 hours"],
  [300, "5 hours"],
  [360, "6 hours"],
  [420, "7 hours"],
  [480, "8 hours"],
  [720, "12 hours"],
  [1080, "18 hours"],
  [1440, "1 day"],
];

export function isDeviceBlock(name) {
  return name === "Frostlock" || name.startsWith("Frostlock,");
}

export function displayName(name) {
  return name.startsWith("Frostlock,") ? name.slice("Frostlock,".length) : name;
}

const INTEGER = /^[+-]?[0-9]+$/;

// A local clock time in milliseconds, fields beyond their range carried over as the calendar does;
// null when it forms no date.
function localTime(year, month, day, hour, minute, second) {
  const date = new Date(2000, 0, 1);
  date.setFullYear(year, month - 1, day);
  date.setHours(hour, minute, second, 0);
  const time = date.getTime();
  return Number.isNaN(time) ? null : time;
}

// `count` integer fields of a record from `first`, as numbers; null when one is missing or no integer.
function integerFields(fields, first, count) {
  const taken = fields.slice(first, first + count);
  return taken.length === count && taken.every((field) => INTEGER.test(field)) ? taken.map(Number) : null;
}

// A dateStamp ("2026,3,7,9,5") as local time in milliseconds; null when it does not read.
export function stampTime(text) {
  const numbers = integerFields(String(text).split(","), 0, 5);
  return numbers && localTime(...numbers, 0);
}

export function stampText(time) {
  const date = new Date(time);
  return date.getFullYear() + "-" + two(date.getMonth() + 1) + "-" + two(date.getDate()) + " " + two(date.getHours()) + ":" + two(date.getMinutes());
}

// When the block's timed lock (a device block's timed period) ends, in milliseconds; null when it
// has none still ahead.
export function timedEnd(block, now = Date.now()) {
  const text = block.timer && block.timer.includes(",") ? block.timer : block.lock;
  if (block.enabled !== "true" || !text.includes(",") || text.startsWith("delay") || text.startsWith("schedule")) return null;
  const end = stampTime(text);
  return end !== null && end > now ? end : null;
}

function addingDays(time, days) {
  const date = new Date(time);
  date.setDate(date.getDate() + days);
  return date.getTime();
}

// The block's weekly window ("lock@9,0@17,0@135") that holds `now`, else the next to come; null
// when there is none or the text does not read. A window from yesterday that runs past midnight
// counts while it is still open.
function timeWindow(now, spec) {
  const fields = spec.split("@");
  const time = (text) => (text !== undefined && text.split(",").length === 2 ? integerFields(text.split(","), 0, 2) : null);
  const start = time(fields[1]);
  const end = time(fields[2]);
  if (!start || !end) return null;
  const weekdays = fields.length >= 4 ? fields[3] : "0123456";
  if (!/^[0-9]*$/.test(weekdays)) return null;
  const date = new Date(now);
  const at = ([hour, minute]) => localTime(date.getFullYear(), date.getMonth() + 1, date.getDate(), hour, minute, 0);
  const todayStart = at(start);
  const todayEnd = at(end);
  if (todayStart === null || todayEnd === null) return null;
  const today = date.getDay();
  let coming = null;
  for (const digit of Array.from(weekdays, Number)) {
    let days = digit - today;
    if (digit <= 6 && (digit + 1) % 7 === today && !(todayStart < todayEnd) && now < todayEnd) days = -1;
    else if (days < 0) days += 7;
    const window = { start: addingDays(todayStart, days), end: addingDays(todayEnd, days) };
    if (!(window.start < window.end)) window.end = addingDays(window.end, 1);
    if (days === 0 && !(now < window.end)) [window.start, window.end] = [addingDays(window.start, 7), addingDays(window.end, 7)];
    if (window.start <= now && now < window.end) return window;
    if (now < window.start && (!coming || window.start < coming.start)) coming = window;
  }
  return coming;
}

// A window lock holds inside its window ("lock"), or with any other word until the window comes.
function windowHolds(now, spec) {
  const window = timeWindow(now, spec);
  if (!window) return false;
  const inside = window.start <= now && now < window.end;
  return spec.split("@")[0] === "lock" ? inside : !inside;
}

// A schedule lock holds in a period of the block, and its lead minutes before. Periods lie in the
// week from Sunday that holds `now`, or a week later once they are over; an end of 0,0,0 is the
// week's end.
function scheduleLockHolds(block, now) {
  const [lead] = integerFields(block.lock.split(","), 1, 1) || [0];
  const date = new Date(now);
  const sunday = date.getDate() - date.getDay();
  const place = ([day, hour, minute], weeks) => localTime(date.getFullYear(), date.getMonth() + 1, sunday + day + 7 * weeks, hour, minute, 0);
  return block.schedule.some((entry) => {
    const start = integerFields(String(entry.startTime).split(","), 0, 3);
    const end = integerFields(String(entry.endTime).split(","), 0, 3);
    if (!start || !end) return false;
    const weekEnd = end.every((field) => field === 0) ? 1 : 0;
    let [from, to] = [place(start, 0) - lead * 60000, place(end, weekEnd)];
    if (now > from && now > to) [from, to] = [place(start, 1) - lead * 60000, place(end, weekEnd + 1)];
    return from <= now && now < to;
  });
}

// A running block, as the application reads it: a timed end in `timer` first, then its lock.
function runningLockHolds(block, now) {
  let timerHolds = false;
  if (block.timer.includes(",")) {
    const end = stampTime(block.timer);
    // Reached: the timed period ends, and the lock with it.
    if (end !== null && end <= now) return false;
    timerHolds = end !== null;
  }
  const lock = block.lock;
  if (["password", "spassword", "randomText", "restart"].includes(lock)) return true;
  if (lock === "window") return timerHolds || windowHolds(now, block.window);
  if (lock.startsWith("schedule")) return timerHolds || scheduleLockHolds(block, now);
  if (lock.startsWith("delay")) {
    const fields = lock.split(",");
    if (fields.length < 5 || fields[4] === "none") return true;
    if (fields[4] !== "delay") return timerHolds;
    const end = integerFields(fields, 5, 6);
    const time = end && localTime(...end);
    // A countdown that has run out ends, and the timed period with it.
    return time === null || time > now;
  }
  if (lock.includes(",")) {
    const end = stampTime(lock);
    return end === null ? timerHolds : end > now;
  }
  return timerHolds;
}

// Whether the application counts the block as locked at `now`. It alone decides and refuses
// whatever would weaken a locked block; this keeps such controls out of reach, reading each lock
// as it does (tests/fixtures/lock_cases.json holds the two readings together).
export function isLocked(block, now = Date.now()) {
  if (block.enabled === "true") return runningLockHolds(block, now);
  // Switched off, awaiting a dated autostart: locked until then when its lock flag says so; once
  // it is due, as the block it starts.
  const autostart = block.autostart || "";
  if (!autostart.startsWith("time,")) return false;
  const date = stampTime(autostart.slice("time,".length));
  if (date === null) return false;
  if (date > now) return autostart.split(",")[6] === "true";
  const lock = block.lock.startsWith("delay,") ? block.lock.split("unlocked").join("none") : block.lock;
  return runningLockHolds(Object.assign({}, block, { lock: lock }), now);
}

// The orders the block list offers (`blocksOrder`): "az" by name (also for a value the page does not
// know), "za" by name backwards, "running" the running blocks first, each part by name.
export const BLOCK_ORDERS = [
  ["az", "By name, A to Z"],
  ["za", "By name, Z to A"],
  ["running", "Running blocks first"],
];

export function blockNames() {
  if (!state.settings) return [];
  const blocks = state.settings.blocks;
  const order = state.settings.additional.blocksOrder;
  const byName = (a, b) => a.localeCompare(b);
  const names = Object.keys(blocks).sort(byName);
  if (order === "za") return names.reverse();
  if (order === "running") {
    const running = (name) => (blocks[name].enabled === "true" ? 0 : 1);
    return names.sort((a, b) => running(a) - running(b) || byName(a, b));
  }
  return names;
}

export function weekStartIndex() {
  return state.settings && state.settings.settings.weekStart === "monday" ? 1 : 0;
}

// Whether the settings password guards `area` ("newwebs": changing and stopping blocks,
// "newblocks": starting them, "stats": the statistics). The page only asks for the password here;
// Stillmoor Blocker checks it.
export function isAreaProtected(area) {
  const options = state.settings ? state.settings.settings : null;
  if (!options || !options.password) return false;
  if (options.passwordStrict === "true") return true;
  return String(options.passwordStrict).split(",").includes(area);
}

// What a block's name may be, or why not. `current` is the block's own name when it is renamed.
export function nameProblem(name, current) {
  if (!name) return "A block needs a name.";
  if (/[\u0000-\u001f\u007f-\u009f]/.test(name)) return "A block\u2019s name can\u2019t hold control characters such as tabs or line breaks.";
  if (isDeviceBlock(name)) return "Names beginning \u201cFrostlock\u201d are kept for device blocks.";
  if (name !== current && state.settings && state.settings.blocks[name]) return "There is a block named \u201c" + name + "\u201d already.";
  return "";
}

// The fields of a block the editor changes: all but those the engine keeps (`enabled`, `timer`,
// `startTime`, `pomodoroTime`), which only starts and stops change.
export const EDITED_FIELDS = [
  "autostart",
  "type",
  "lock",
  "lockUnblock",
  "restartUnblock",
  "break",
  "password",
  "randomTextLength",
  "window",
  "users",
  "web",
  "exceptions",
  "apps",
  "schedule",
  "customUsers",
];

export function editableFields(block) {
  const fields = {};
  for (const field of EDITED_FIELDS) fields[field] = copy(block[field] === undefined ? null : block[field]);
  fields.type = block.type === "continuous" ? "continuous" : "scheduled";
  return fields;
}

export function isDirty() {
  return state.draft !== null && JSON.stringify(state.draft) !== JSON.stringify(state.saved);
}

// Applies `edit` to the draft, keeping the draft before it for undo.
export function change(edit) {
  if (!state.draft) return;
  state.undo.push(copy(state.draft));
  state.redo = [];
  edit(state.draft);
  notify("draft");
}


// A website rule as blocks keep it: a host name or a pattern with "*", then a path if any. A scheme
// and a leading "www." are left out, as the command line leaves them out. {entry} or {problem}.
export function websiteEntry(text) {
  const problem = {
    problem: quoted(text) + " is not a website address. Write a host name such as example.com, or a pattern with *, such as *.example.com.",
  };
  if (text.endsWith("\\")) return { problem: "An entry can\u2019t end in a backslash." };
  if (/[\s\u0000-\u001f\u007f-\u009f]/u.test(text)) return problem;
  if (text.startsWith("file://")) return { entry: text };
  let entry = text;
  const scheme = /^(?:https?|ftp):\/\//i.exec(entry);
  if (scheme) {
    entry = entry.slice(scheme[0].length);
    if (entry.toLowerCase().startsWith("www.")) entry = entry.slice(4);
  }
  const slash = entry.indexOf("/");
  const host = slash < 0 ? entry : entry.slice(0, slash);
  const named = /^[\p{L}\p{N}_*-]+(?:\.[\p{L}\p{N}_*-]+)*(?::(?:[0-9]+|\*))?$/u.test(host);
  if (!named || !(host.includes(".") || host.includes("*") || host.startsWith("localhost"))) return problem;
  return { entry: entry };
}
