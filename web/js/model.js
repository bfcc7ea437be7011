// What the page holds of the settings, what it reads from a block, and the block being edited as a
// draft with its undo.
import { copy, quoted } from "./dom.js";
import { same } from "./changes.js";

export const state = {
  // The document as the application last sent it. Documents are never changed in place: a change
  // is made to a copy of the part it changes (`editable`), and shares the rest.
  settings: null,
  allowances: {},
  selected: null, // the name of the block being edited
  draft: null, // its editable fields, as the user changed them
  saved: null, // the same fields as last loaded or saved
  undo: [],
  redo: [],
  // An import whose file is being read and checked, a slice at a time: {block}, the name of the
  // block whose list it adds to, or null for a file of blocks. Null while none is.
  importing: null,
  rules: null, // how the lock guard classifies each field and option, once the agent has said
  locks: null, // what holds each block, as the application last read it
  // Whether Stillmoor Blocker answers at this page's address, as the page last found and said:
  // "connected", "gone" (not answering), "lost" (not for a while: it may have restarted) or
  // "invalid" (it refused the page's address).
  connection: "connected",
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

// What holds a block that Stillmoor Blocker has not read yet: held, as its guard holds what it
// cannot read, until the reading comes.
const UNREAD_LOCK = {
  held: true,
  lockHeld: true,
  until: null,
  opens: [],
  autostart: null,
  lockedUntil: null,
  hasPassword: false,
  lockKinds: [],
  holds: {},
};

// What holds the block `name` and what opens it, as Stillmoor Blocker read it ("GetValue"
// "locks"): {held, lockHeld, until, opens, autostart, lockedUntil, hasPassword, lockKinds, holds}.
// The page keeps no rule of its own about locks: Stillmoor Blocker decides and refuses whatever
// would weaken a held block, and this keeps such controls out of reach.
export function lockOf(name) {
  const reading = state.locks && state.locks.blocks && state.locks.blocks[name];
  return reading && typeof reading === "object" ? reading : UNREAD_LOCK;
}

// Whether the block `name` counts as held.
export function isHeld(name) {
  return lockOf(name).held === true;
}

// When the lock of the running block `name` ends by itself, in milliseconds; null when nothing but
// an opening ends it, or it does not hold.
export function heldUntil(name) {
  const reading = lockOf(name);
  return reading.held && typeof reading.until === "number" ? reading.until : null;
}

// When nothing holds the block `name` any more by itself (its lock and a locking dated autostart
// alike), in milliseconds; null where an opening alone ends its lock, or nothing holds it.
export function lockedUntil(name) {
  const reading = lockOf(name);
  return reading.held && typeof reading.lockedUntil === "number" ? reading.lockedUntil : null;
}

// The orders the block list offers (`blocksOrder`): "az" by name (also for a value the page does not
// know), "za" by name backwards, "running" the running blocks first, each part by name.
export const BLOCK_ORDERS = [
  ["az", "By name, A to Z"],
  ["za", "By name, Z to A"],
  ["running", "Running blocks first"],
];

// Texts compared code point by code point: JavaScript compares UTF-16 units, which puts the
// characters beyond U+FFFF before those from U+E000 to U+FFFF.
function byCodePoints(a, b) {
  for (let at = 0; at < a.length && at < b.length; ) {
    const x = a.codePointAt(at);
    const y = b.codePointAt(at);
    if (x !== y) return x < y ? -1 : 1;
    at += x > 0xffff ? 2 : 1;
  }
  return a.length - b.length;
}

// The blocks in the order `blocksOrder` chooses, the order Stillmoor Blocker lists them in too (the
// status item's tool tip and menu): by the shown name in canonical composition, code point by code
// point, whatever the browser's language (upper case before lower case, accented letters after "z",
// digits one by one); names shown alike by their stored names.
export function blockNames() {
  if (!state.settings) return [];
  const blocks = state.settings.blocks;
  const order = state.settings.additional.blocksOrder;
  const shown = new Map(Object.keys(blocks).map((name) => [name, displayName(name).normalize("NFC")]));
  const byName = (a, b) => byCodePoints(shown.get(a), shown.get(b)) || byCodePoints(a, b);
  const names = Array.from(shown.keys()).sort(byName);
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

// Whether the page's own option `option` shows what it names: it does unless switched off.
export function shows(option) {
  return !state.settings || state.settings.settings[option] !== "false";
}

// Whether a request can reach Stillmoor Blocker: not once the page has said that it does not answer.
export function isReachable() {
  return state.connection === "connected";
}

// Whether a settings password is set: the page never holds it.
export function hasSettingsPassword() {
  return Boolean(state.locks && state.locks.settingsPassword === true);
}

// Whether the settings password guards `area` ("newwebs": changing and stopping blocks,
// "newblocks": starting them, "stats": the statistics). The page only asks for the password here;
// Stillmoor Blocker checks it.
export function isAreaProtected(area) {
  const options = state.settings ? state.settings.settings : null;
  if (!options || !hasSettingsPassword()) return false;
  if (options.passwordStrict === "true") return true;
  return String(options.passwordStrict).split(",").includes(area);
}

// Why a new block can't take `name`, by Stillmoor Blocker's own rule: "blank" (it shows nothing:
// only white space and characters that are not drawn), "control" (it holds control characters),
// "reserved" ("Frostlock" or "Frostlock," and more, a device block's; not for a `device` block,
// whose name follows that prefix), "prefix" (a `device` block's name beginning "Frostlock,": stored
// under the prefix twice, it would show as another device block's stored name), or "".
export function nameFault(name, device = false) {
  if (/^[\p{White_Space}\p{Default_Ignorable_Code_Point}]*$/u.test(name)) return "blank";
  if (/[\u0000-\u001f\u007f-\u009f]/.test(name)) return "control";
  if (device && name.startsWith("Frostlock,")) return "prefix";
  if (!device && isDeviceBlock(name)) return "reserved";
  return "";
}

const NAME_FAULTS = {
  blank: "A block needs a name.",
  control: "A block\u2019s name can\u2019t hold control characters such as tabs or line breaks.",
  reserved: "The name \u201cFrostlock\u201d and names beginning \u201cFrostlock,\u201d are kept for device blocks.",
  prefix: "A device block\u2019s name can\u2019t begin \u201cFrostlock,\u201d.",
};

// What the page says of the fault `fault` of a name (`nameFault`).
export function nameFaultText(fault) {
  return NAME_FAULTS[fault] || "";
}

// What the page says of a name another block goes by, as the command line says it.
export const USED_NAME = "This block name is already used.";

// Whether a block of `blocks` other than the one stored under `self` stands in the way of a new
// block stored under `key`: it goes by the new block's shown name (stored under it, or as a device
// block under "Frostlock," and it), or the new block's stored name finds it now (a device block
// under "Frostlock," and that name), by Stillmoor Blocker's own rule.
export function isNameUsed(blocks, key, self) {
  const shown = displayName(key);
  return [shown, "Frostlock," + shown, "Frostlock," + key].some((other) => other !== self && Object.prototype.hasOwnProperty.call(blocks, other));
}

// What a block's name may be, or why not. `current` is the block's own name when it is renamed.
export function nameProblem(name, current) {
  const fault = nameFault(name);
  if (fault) return nameFaultText(fault);
  if (state.settings && isNameUsed(state.settings.blocks, name, current)) return USED_NAME;
  return "";
}

export function isDirty() {
  return state.draft !== null && !same(state.draft, state.saved);
}

// A copy of `document` to edit: its options, its application state and its list of blocks are its
// own, each block still the document's. A block to change is replaced, never changed in place.
export function editable(document) {
  // Spread defines each member as it is, "__proto__" as a block's name too.
  return { ...document, blocks: { ...document.blocks }, settings: { ...document.settings }, additional: { ...document.additional } };
}

// What the open block's fields hold that its draft does not, in words; the editor finds it.
let untaken = () => "";

export function findUntakenWith(find) {
  untaken = find;
}

// Why the open block can't be left for another now, or the page closed: changes not saved, or
// what was typed or ticked for it and not taken in. "" when it can.
export function leavingProblem() {
  if (state.draft === null) return "";
  if (state.importing && state.importing.block === state.selected) return importingText();
  if (isDirty()) return "Save or discard the changes to " + quoted(displayName(state.selected)) + " first.";
  return untaken();
}

// What the page says of a step that waits for an import being checked.
export function importingText() {
  if (!state.importing || state.importing.block === null) return "Blocks are being imported: wait until that is done.";
  return "The list imported into " + quoted(displayName(state.importing.block)) + " is still being checked: wait until it has been added.";
}

// The lists of entries of a block.
export const LIST_FIELDS = ["web", "exceptions", "apps", "customUsers"];

// A copy of a block's fields as the editor holds them (the draft, or the block as saved), to edit:
// its lists of entries are shared, as an edit never changes one in place but makes a new one
// (changes.js `listWith`), which a list of a million makes cheap; the rest is its own.
export function copyFields(fields) {
  return Object.fromEntries(Object.entries(fields).map(([key, value]) => [key, LIST_FIELDS.includes(key) && Array.isArray(value) ? value : copy(value)]));
}

// Applies `edit` to the draft, keeping the draft before it for undo.
export function change(edit) {
  if (!state.draft) return;
  state.undo.push(copyFields(state.draft));
  state.redo = [];
  edit(state.draft);
  notify("draft");
}


const ASCII = /^[\x00-\x7f]*$/;

// What makes two entries of the list `field` one entry. A website's host (and scheme) is compared
// regardless of letter case, as the blocking compares it: hosts have no case. Website entries are
// compared as Stillmoor Blocker compares them, "é" written as one character or as "e" and an accent
// alike.
export function entryKey(field, entry) {
  if (field === "apps") return entry;
  const scheme = /^[a-z][a-z0-9+.-]*:\/\//i.exec(entry);
  const slash = entry.indexOf("/", scheme ? scheme[0].length : 0);
  const end = slash < 0 ? entry.length : slash;
  const host = entry.slice(0, end);
  const lower = host.toLowerCase();
  // An entry that is its own key is shared, not made again, as a list of a million keeps its keys.
  const key = lower === host ? entry : lower + entry.slice(end);
  // Text of ASCII alone is composed as it is, and long lists are mostly that.
  return ASCII.test(key) ? key : key.normalize("NFC");
}


// Whether `text` holds control characters (tabs, line breaks), which no entry of a block may hold.
export function holdsControlCharacters(text) {
  return /[\u0000-\u001f\u007f-\u009f]/.test(text);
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
  // A letter may carry combining accents, as "é" written as "e" and an accent does.
  const named = /^(?:[\p{L}\p{N}_*-]\p{M}*)+(?:\.(?:[\p{L}\p{N}_*-]\p{M}*)+)*(?::(?:[0-9]+|\*))?$/u.test(host);
  if (!named || !(host.includes(".") || host.includes("*") || host.startsWith("localhost"))) return problem;
  return { entry: entry };
}
