// The settings page of Stillmoor Blocker. It asks the application for everything it shows through
// named messages and receives the answers and pushes as calls of its global functions below
// (resolvePromise, ForceSettingsUpdate, ...). Every text from the application or a file is shown
// as text, never as markup.
"use strict";

// ---------------------------------------------------------------- the bridge

const waitingAnswers = new Map();
let nextPromiseId = 1;

function post(name, body) {
  window.pageHost.post(name, body);
}

// A promise for the answer to one request; `timeout` (ms) resolves it with undefined when the
// application does not answer.
function request(name, body, timeout) {
  const promiseId = String(nextPromiseId++);
  return new Promise((resolve) => {
    waitingAnswers.set(promiseId, resolve);
    if (timeout) {
      setTimeout(() => {
        if (waitingAnswers.delete(promiseId)) resolve(undefined);
      }, timeout);
    }
    post(name, Object.assign({ promiseId: promiseId }, body));
  });
}

function askValue(value, timeout) {
  return request("GetValue", { value: value, data: "" }, timeout);
}

function resolvePromise(promiseId, payload) {
  const resolve = waitingAnswers.get(String(promiseId));
  if (!resolve) return;
  waitingAnswers.delete(String(promiseId));
  resolve(payload);
}

// Payloads the page parses itself arrive as text.
function parsedJson(payload) {
  if (typeof payload !== "string") return payload;
  try {
    return JSON.parse(payload);
  } catch (error) {
    return undefined;
  }
}

// ---------------------------------------------------------------- small helpers

function $(id) {
  return document.getElementById(id);
}

// An element with text children only as text nodes; `on*` properties become listeners.
function h(tag, properties, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(properties || {})) {
    if (key.startsWith("on")) node.addEventListener(key.slice(2), value);
    else if (key === "className") node.className = value;
    else if (key === "dataset") Object.assign(node.dataset, value);
    else if (typeof value === "boolean") node[key] = value;
    else node.setAttribute(key, value);
  }
  for (const child of children) {
    if (child === null || child === undefined) continue;
    node.append(typeof child === "string" ? document.createTextNode(child) : child);
  }
  return node;
}

function say(id, text) {
  $(id).textContent = text;
}

const DAY_NAMES = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];

function two(number) {
  return String(number).padStart(2, "0");
}

function copy(value) {
  return JSON.parse(JSON.stringify(value));
}

// ---------------------------------------------------------------- state

const state = {
  settings: null, // the document as the application last sent it
  allowances: {},
  selected: null, // the name of the block being edited
  draft: null, // its editable fields, as the user changed them
  saved: null, // the same fields as last loaded or saved
  undo: [],
  redo: [],
  budgetTouched: false,
};

const NEW_BLOCK = {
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

function isDeviceBlock(name) {
  return name === "Frostlock" || name.startsWith("Frostlock,");
}

function displayName(name) {
  return name.startsWith("Frostlock,") ? name.slice("Frostlock,".length) : name;
}

// A dateStamp ("2026,3,7,9,5") as local time in milliseconds; null when it does not read.
function stampTime(text) {
  const fields = String(text).split(",").slice(0, 5);
  if (fields.length < 5 || !fields.every((field) => /^[+-]?[0-9]+$/.test(field))) return null;
  const [year, month, day, hour, minute] = fields.map(Number);
  return new Date(year, month - 1, day, hour, minute).getTime();
}

// Whether the application counts the block as locked. It alone decides and refuses whatever would
// weaken a locked block; this only keeps such controls out of reach, and so errs towards locked:
// window and schedule locks count as holding all the time.
function isLocked(block) {
  const now = Date.now();
  if (block.enabled !== "true") {
    // Switched off, awaiting a dated autostart: locked until then when its lock flag says so.
    const autostart = block.autostart || "";
    if (!autostart.startsWith("time,")) return false;
    const fields = autostart.split(",");
    const date = stampTime(fields.slice(1).join(","));
    if (date === null) return false;
    if (date > now) return fields[6] === "true";
    const lock = block.lock.startsWith("delay,") ? block.lock.split("unlocked").join("none") : block.lock;
    return isLocked(Object.assign({}, block, { enabled: "true", autostart: "none", lock: lock }));
  }
  if (block.timer.includes(",")) {
    const end = stampTime(block.timer);
    // A timed end that has come ends the lock as well.
    if (end !== null) return end > now;
  }
  const lock = block.lock;
  if (["password", "spassword", "randomText", "restart", "window"].includes(lock)) return true;
  if (lock.startsWith("schedule")) return true;
  if (lock.startsWith("delay")) {
    const state = lock.split(",")[4];
    return state === undefined || state === "none" || state === "delay";
  }
  if (lock.includes(",")) {
    const end = stampTime(lock);
    return end !== null && end > now;
  }
  return false;
}

function blockNames() {
  if (!state.settings) return [];
  return Object.keys(state.settings.blocks).sort((a, b) => a.localeCompare(b));
}

function editableFields(block) {
  return {
    web: block.web.slice(),
    exceptions: block.exceptions.slice(),
    apps: block.apps.slice(),
    type: block.type === "continuous" ? "continuous" : "scheduled",
    schedule: copy(block.schedule),
    break: block.break,
  };
}

// ---------------------------------------------------------------- texts shown for settings

function lockText(lock) {
  if (!lock || lock === "none") return "Not locked";
  if (lock === "password" || lock === "spassword") return "Password";
  if (lock === "randomText") return "Random text";
  if (lock === "restart") return "Until a restart";
  if (lock === "window") return "Time window";
  if (lock.startsWith("schedule")) return "While scheduled";
  if (lock.startsWith("delay")) return "Delay";
  const date = lock.split(",");
  if (date.length >= 5) return "Until " + date[0] + "-" + two(date[1]) + "-" + two(date[2]) + " " + two(date[3]) + ":" + two(date[4]);
  return lock;
}

function durationText(seconds) {
  const sign = seconds < 0 ? "\u2212" : "";
  const minutes = Math.floor(Math.abs(seconds) / 60);
  if (minutes >= 60) return sign + Math.floor(minutes / 60) + " h " + (minutes % 60) + " min";
  return sign + minutes + " min";
}

function budgetKindOf(block) {
  const texts = [block.break].concat(block.schedule.map((entry) => entry.break));
  return texts.some((text) => text.startsWith("sessions,")) ? "sessions" : "time";
}

function allowanceText(name, block) {
  const left = state.allowances[name];
  if (left === undefined) return "";
  const value = Number(left);
  if (!Number.isFinite(value)) return "";
  if (budgetKindOf(block) === "sessions") return value + (value === 1 ? " session" : " sessions");
  return durationText(value);
}

function entryText(entry) {
  if (entry.startsWith("app:")) {
    const rest = entry.slice(4);
    const colon = rest.lastIndexOf(":");
    return colon > 0 ? "Application " + rest.slice(0, colon) + " (" + rest.slice(colon + 1) + ")" : "Application " + rest;
  }
  if (entry.startsWith("folder:")) return "Folder " + entry.slice(7);
  if (entry.startsWith("file:")) return "File " + entry.slice(5);
  if (entry.startsWith("title:")) return "Title \u201c" + entry.slice(6) + "\u201d";
  if (entry.startsWith("frostlock:")) return "Device: " + entry.slice(10);
  return entry;
}

function timeText(hour, minute) {
  return two(hour) + ":" + two(minute);
}

function scheduleText(entry) {
  const start = entry.startTime.split(",").map(Number);
  const end = entry.endTime.split(",").map(Number);
  const day = DAY_NAMES[start[0]] || "Day " + start[0];
  const until = end[1] === 0 && end[2] === 0 ? "midnight" : timeText(end[1], end[2]);
  return day + " " + timeText(start[1], start[2]) + " to " + until;
}

// ---------------------------------------------------------------- schedule entries

// The entries for one period on `day` from `start` to `end` (minutes of the day): a period that
// runs past midnight becomes one entry until midnight and one from it; an end of 0:00 is the next
// midnight, written as day, 0, 0 of the following day (day 0 after Saturday).
function scheduleEntriesFor(day, start, end, budget) {
  const next = (day + 1) % 7;
  const at = (d, minutes) => d + "," + Math.floor(minutes / 60) + "," + (minutes % 60);
  if (end === 0 || end > start) {
    return [{ startTime: at(day, start), endTime: end === 0 ? at(next, 0) : at(day, end), break: budget }];
  }
  if (end === start) return [];
  return [
    { startTime: at(day, start), endTime: at(next, 0), break: budget },
    { startTime: at(next, 0), endTime: at(next, end), break: budget },
  ];
}

function scheduleKey(entry) {
  const [day, hour, minute] = entry.startTime.split(",").map(Number);
  return day * 1440 + hour * 60 + minute;
}

function numberedSchedule(entries) {
  return entries
    .slice()
    .sort((a, b) => scheduleKey(a) - scheduleKey(b))
    .map((entry, index) => ({ id: String(index), startTime: entry.startTime, endTime: entry.endTime, break: entry.break }));
}

// ---------------------------------------------------------------- budgets

function weekStartIndex() {
  return state.settings && state.settings.settings.weekStart === "monday" ? 1 : 0;
}

function parsedAllowance(text) {
  if (!text || !text.startsWith("allowance,")) return null;
  const fields = text.split(",");
  if (fields.length < 7) return null;
  return { amount: fields[1], unit: fields[2], period: fields[3], weekday: fields[4], hour: fields[5], minute: fields[6] };
}

function budgetOfDraft() {
  const draft = state.draft;
  if (draft.type === "scheduled" && draft.schedule.length > 0) return draft.schedule[0].break;
  return draft.break;
}

function budgetFromForm() {
  const kind = document.querySelector('input[name="budget-kind"]:checked');
  if (!kind || kind.value === "other") return null;
  if (kind.value === "none") return "none";
  const amount = Math.max(1, Math.min(10000, Math.floor(Number($("budget-amount").value) || 1)));
  const previous = parsedAllowance(budgetOfDraft());
  const weekday = previous ? previous.weekday : String(weekStartIndex());
  const hour = previous ? previous.hour : "0";
  const minute = previous ? previous.minute : "0";
  return ["allowance", amount, $("budget-unit").value, $("budget-period").value, weekday, hour, minute].join(",");
}

// ---------------------------------------------------------------- rendering the blocks

function renderBlocks() {
  const names = blockNames();
  $("blocks-empty").hidden = names.length > 0;
  $("blocks-table").hidden = names.length === 0;
  const rows = names.map((name) => {
    const block = state.settings.blocks[name];
    return h(
      "tr",
      { className: name === state.selected ? "selected" : "" },
      h("th", { scope: "row" }, h("button", { type: "button", className: "link", onclick: () => openEditor(name) }, displayName(name))),
      h("td", {}, block.enabled === "true" ? "Enabled" : "Disabled"),
      h("td", {}, block.type === "continuous" ? "All the time" : "On a schedule (" + block.schedule.length + ")"),
      h("td", {}, lockText(block.lock)),
      h("td", {}, String(block.web.length)),
      h("td", {}, String(block.apps.length)),
      h("td", {}, allowanceText(name, block))
    );
  });
  $("blocks-list").replaceChildren(...rows);
}

function entryList(id, entries, field, removable) {
  const items = entries.map((entry, index) =>
    h(
      "li",
      {},
      h("span", {}, field === "apps" ? entryText(entry) : entry),
      h(
        "button",
        {
          type: "button",
          className: "remove",
          disabled: !removable,
          "aria-label": "Remove " + (field === "apps" ? entryText(entry) : entry),
          onclick: () => change((draft) => draft[field].splice(index, 1)),
        },
        "Remove"
      )
    )
  );
  if (items.length === 0) items.push(h("li", { className: "empty" }, "None"));
  $(id).replaceChildren(...items);
}

function renderEditor() {
  const editor = $("editor");
  if (!state.selected || !state.draft) {
    editor.hidden = true;
    return;
  }
  const block = state.settings.blocks[state.selected];
  const locked = isLocked(block);
  const draft = state.draft;
  editor.hidden = false;
  say("editor-heading", "Block \u201c" + displayName(state.selected) + "\u201d");
  say(
    "editor-summary",
    (block.enabled === "true" ? "Enabled" : "Disabled") + ". Lock: " + lockText(block.lock) + "." +
      (allowanceText(state.selected, block) ? " Time left: " + allowanceText(state.selected, block) + "." : "")
  );
  // A locked block may only grow stronger: entries added, exceptions removed, its budget dropped,
  // made to run all the time.
  $("editor-locked").hidden = !locked;
  entryList("web-list", draft.web, "web", !locked);
  entryList("exceptions-list", draft.exceptions, "exceptions", true);
  entryList("apps-list", draft.apps, "apps", !locked);
  for (const control of $("exceptions-add").elements) control.disabled = locked;

  for (const input of document.querySelectorAll('input[name="block-type"]')) {
    input.checked = input.value === draft.type;
    input.disabled = locked && input.value === "scheduled" && state.saved.type !== "scheduled";
  }
  const entries = draft.schedule.map((entry, index) =>
    h(
      "li",
      {},
      h("span", {}, scheduleText(entry)),
      h(
        "button",
        {
          type: "button",
          className: "remove",
          disabled: locked,
          "aria-label": "Remove " + scheduleText(entry),
          onclick: () => change((d) => d.schedule.splice(index, 1)),
        },
        "Remove"
      )
    )
  );
  if (entries.length === 0) entries.push(h("li", { className: "empty" }, "No periods"));
  $("schedule-list").replaceChildren(...entries);
  $("schedule-add").hidden = draft.type !== "scheduled";
  $("schedule-list").hidden = draft.type !== "scheduled";
  for (const control of $("schedule-add").elements) control.disabled = locked;

  renderBudget(locked);
  $("editor-save").disabled = !isDirty();
  $("editor-discard").disabled = !isDirty();
}

function renderBudget(locked) {
  const text = budgetOfDraft();
  const allowance = parsedAllowance(text);
  const other = !allowance && text !== "none" && text !== "";
  $("budget-other-choice").hidden = !other;
  say("budget-other", other ? text : "");
  const kind = allowance ? "allowance" : other ? "other" : "none";
  for (const input of document.querySelectorAll('input[name="budget-kind"]')) {
    input.checked = input.value === kind;
    input.disabled = locked && input.value !== "none" && input.value !== kind;
  }
  if (allowance) {
    $("budget-amount").value = allowance.amount;
    $("budget-unit").value = allowance.unit === "h" ? "h" : "m";
    $("budget-period").value = ["day", "week", "month", "schedule"].includes(allowance.period) ? allowance.period : "day";
  }
  $("budget-allowance").hidden = kind !== "allowance";
  for (const id of ["budget-amount", "budget-unit", "budget-period"]) $(id).disabled = locked;
}

function renderDays() {
  const first = weekStartIndex();
  const boxes = [];
  for (let i = 0; i < 7; i++) {
    const day = (first + i) % 7;
    boxes.push(h("label", {}, h("input", { type: "checkbox", value: String(day) }), " " + DAY_NAMES[day]));
  }
  $("schedule-days").replaceChildren(...boxes);
}

// ---------------------------------------------------------------- editing

function isDirty() {
  return state.draft !== null && JSON.stringify(state.draft) !== JSON.stringify(state.saved);
}

// Applies `edit` to the draft, keeping the draft before it for undo.
function change(edit) {
  if (!state.draft) return;
  state.undo.push(copy(state.draft));
  state.redo = [];
  edit(state.draft);
  say("editor-status", "");
  renderEditor();
}

function undoAction() {
  if (state.undo.length === 0) return;
  state.redo.push(copy(state.draft));
  state.draft = state.undo.pop();
  renderEditor();
}

function redoAction() {
  if (state.redo.length === 0) return;
  state.undo.push(copy(state.draft));
  state.draft = state.redo.pop();
  renderEditor();
}

function openEditor(name) {
  if (state.selected !== name && isDirty()) {
    say("blocks-status", "Save or discard the changes to \u201c" + displayName(state.selected) + "\u201d first.");
    return;
  }
  say("blocks-status", "");
  state.selected = name;
  state.saved = editableFields(state.settings.blocks[name]);
  state.draft = copy(state.saved);
  state.undo = [];
  state.redo = [];
  say("editor-status", "");
  renderBlocks();
  renderEditor();
  $("editor-heading").scrollIntoView({ block: "start" });
}

function closeEditor() {
  if (isDirty()) {
    say("editor-status", "Save or discard your changes first.");
    return;
  }
  state.selected = null;
  state.draft = null;
  renderBlocks();
  renderEditor();
}

// Safari cannot read a rule that ends in a backslash, and would then let every address through.
function isUsableEntry(entry) {
  return entry !== "" && !entry.endsWith("\\");
}

function addEntries(field, entries) {
  const fresh = entries.map((entry) => entry.trim()).filter((entry) => isUsableEntry(entry) && !state.draft[field].includes(entry));
  const unique = Array.from(new Set(fresh));
  if (unique.length === 0) return 0;
  change((draft) => draft[field].push(...unique));
  return unique.length;
}

function addFromForm(event, field, inputId, prefix) {
  event.preventDefault();
  const input = $(inputId);
  const text = input.value.trim();
  if (!text) return;
  if (!isUsableEntry(text)) {
    say("editor-status", "An entry can\u2019t end in a backslash.");
    return;
  }
  if (addEntries(field, [prefix + text]) === 0) say("editor-status", "\u201c" + text + "\u201d is in the list already.");
  input.value = "";
}

function addSchedule(event) {
  event.preventDefault();
  const days = Array.from($("schedule-days").querySelectorAll("input:checked"), (input) => Number(input.value));
  const [startHour, startMinute] = $("schedule-start").value.split(":").map(Number);
  const [endHour, endMinute] = $("schedule-end").value.split(":").map(Number);
  const start = startHour * 60 + startMinute;
  const end = endHour * 60 + endMinute;
  if (days.length === 0) {
    say("editor-status", "Choose at least one day.");
    return;
  }
  if (!Number.isFinite(start) || !Number.isFinite(end) || start === end) {
    say("editor-status", "The period must end at another time than it starts.");
    return;
  }
  const budget = budgetOfDraft() || "none";
  change((draft) => {
    const added = [];
    for (const day of days) added.push(...scheduleEntriesFor(day, start, end, budget));
    draft.schedule = numberedSchedule(draft.schedule.concat(added));
  });
}

function changeBudget() {
  const text = budgetFromForm();
  if (text === null) return;
  change((draft) => {
    draft.break = text;
    for (const entry of draft.schedule) entry.break = text;
  });
}

// The editable fields written into `block`.
function writeFields(block, fields) {
  block.web = fields.web.slice();
  block.exceptions = fields.exceptions.slice();
  block.apps = fields.apps.slice();
  block.type = fields.type;
  block.schedule = numberedSchedule(fields.schedule);
  block.break = fields.break;
}

// The draft's changes since `saved` made to `current`, the block's fields as they are now: list
// entries added or removed, and every other field the draft changed.
function rebasedDraft(saved, draft, current) {
  const rebased = copy(current);
  for (const field of ["web", "exceptions", "apps"]) {
    const removed = saved[field].filter((entry) => !draft[field].includes(entry));
    rebased[field] = current[field].filter((entry) => !removed.includes(entry));
    for (const entry of draft[field]) if (!saved[field].includes(entry) && !rebased[field].includes(entry)) rebased[field].push(entry);
  }
  for (const field of ["type", "schedule", "break"]) {
    if (JSON.stringify(draft[field]) !== JSON.stringify(saved[field])) rebased[field] = copy(draft[field]);
  }
  return rebased;
}

// Saves `edited`, made from `base` (the document as the page last had it). The application makes
// the same changes to its document as it is now, so that what changed elsewhere meanwhile stays,
// and answers {result: "stored", "refused" or "failed", reason, settings}; undefined when it did
// not answer.
async function saveDocument(base, edited) {
  const answer = await request("GetSettings", { data: JSON.stringify(edited), base: JSON.stringify(base) }, 30000);
  if (!answer || typeof answer !== "object" || typeof answer.result !== "string") return undefined;
  return answer;
}

// What the page says about a save that was not stored.
function saveProblem(answer) {
  if (!answer) return "Stillmoor Blocker did not answer, so the changes may not have been saved.";
  return typeof answer.reason === "string" && answer.reason ? answer.reason : "Stillmoor Blocker did not take the changes.";
}

function answeredSettings(answer) {
  return answer && answer.settings && typeof answer.settings === "object" && answer.settings.blocks ? answer.settings : null;
}

async function saveEditor() {
  const name = state.selected;
  if (!state.settings.blocks[name]) return;
  const saved = copy(state.saved);
  const draft = copy(state.draft);
  const base = copy(state.settings);
  writeFields(base.blocks[name], saved);
  const edited = copy(base);
  writeFields(edited.blocks[name], draft);
  $("editor-save").disabled = true;
  say("editor-status", "Saving\u2026");
  const answer = await saveDocument(base, edited);
  const current = answeredSettings(answer);
  if (current) {
    state.settings = current;
    if (state.selected === name && current.blocks[name]) {
      state.saved = editableFields(current.blocks[name]);
      // The changes the application did not store stay in the draft, on top of the block as it is.
      state.draft = answer.result === "stored" ? copy(state.saved) : rebasedDraft(saved, draft, state.saved);
    }
  }
  renderBlocks();
  renderEditor();
  say("editor-status", answer && answer.result === "stored" ? "Saved." : saveProblem(answer));
  if (answer && answer.result === "stored") refreshAllowances();
}

function discardEditor() {
  if (!state.draft) return;
  state.undo.push(copy(state.draft));
  state.draft = copy(state.saved);
  say("editor-status", "Changes discarded.");
  renderEditor();
}

async function addBlock(event) {
  event.preventDefault();
  const name = $("block-name").value.trim();
  if (!name) return;
  if (isDeviceBlock(name)) {
    say("blocks-status", "Names beginning \u201cFrostlock\u201d are kept for device blocks.");
    return;
  }
  if (state.settings && state.settings.blocks[name]) {
    say("blocks-status", "There is a block named \u201c" + name + "\u201d already.");
    return;
  }
  if (isDirty()) {
    say("blocks-status", "Save or discard the changes to \u201c" + displayName(state.selected) + "\u201d first.");
    return;
  }
  const base = copy(state.settings);
  const edited = copy(base);
  edited.blocks[name] = copy(NEW_BLOCK);
  const answer = await saveDocument(base, edited);
  const current = answeredSettings(answer);
  if (current) ForceSettingsUpdate(current);
  if (!answer || answer.result !== "stored") {
    say("blocks-status", saveProblem(answer));
    return;
  }
  $("block-name").value = "";
  say("blocks-status", "");
  openEditor(name);
}

// ---------------------------------------------------------------- pickers, imports and exports

async function pick(value) {
  const answer = await askValue(value);
  if (typeof answer !== "string" || answer === "") return;
  addEntries("apps", answer.split("::"));
}

function importProblem(text) {
  if (text === "error:list-too-large") return "The list holds more than 5000 entries.";
  if (text === "error:blocks-invalid") return "This file holds no blocks.";
  return "The file could not be read.";
}

async function importList(value, field) {
  const answer = await askValue(value);
  const entries = parsedJson(answer);
  if (!Array.isArray(entries)) {
    say("editor-status", importProblem(""));
    return;
  }
  if (entries.length === 1 && String(entries[0]).startsWith("error:")) {
    say("editor-status", importProblem(entries[0]));
    return;
  }
  const added = addEntries(field, entries.map(String));
  say("editor-status", added + (added === 1 ? " entry" : " entries") + " added. Save to keep them.");
}

function exportList(listTab, field) {
  post("ExportList", { listTab: listTab, blockTitle: displayName(state.selected), data: state.draft[field].join("\n") });
}

function exportBlocks() {
  const blocks = {};
  for (const name of blockNames()) {
    const block = state.settings.blocks[name];
    blocks[name] = { web: block.web, exceptions: block.exceptions, apps: block.apps };
  }
  post("ExportBlocks", { data: JSON.stringify({ blocks: blocks }, null, 2) });
}

// Adds the lists of an exported file to the blocks of the same names, and makes the blocks that
// are missing; nothing is taken away.
async function importBlocks() {
  const file = await askValue("blocksToImportString");
  if (typeof file !== "string") return;
  const parsed = file.startsWith("{") ? parsedJson(file) : undefined;
  const imported = parsed && typeof parsed.blocks === "object" && parsed.blocks !== null ? parsed.blocks : null;
  if (!imported) {
    say("blocks-status", importProblem("error:blocks-invalid"));
    return;
  }
  const base = copy(state.settings);
  const edited = copy(base);
  for (const [name, lists] of Object.entries(imported)) {
    if (!name || isDeviceBlock(name) || typeof lists !== "object" || lists === null) continue;
    const block = edited.blocks[name] || (edited.blocks[name] = copy(NEW_BLOCK));
    for (const field of ["web", "exceptions", "apps"]) {
      if (!Array.isArray(lists[field])) continue;
      for (const entry of lists[field]) {
        const text = typeof entry === "string" ? entry.trim() : "";
        if (isUsableEntry(text) && !block[field].includes(text)) block[field].push(text);
      }
    }
  }
  const answer = await saveDocument(base, edited);
  const current = answeredSettings(answer);
  if (current) ForceSettingsUpdate(current);
  if (answer && answer.result === "stored") say("blocks-status", "Blocks imported.");
  else if (answer && answer.result === "failed") say("blocks-status", saveProblem(answer));
  else say("blocks-status", saveProblem(answer) + " Nothing was imported.");
}

// ---------------------------------------------------------------- statistics

const BROWSER_NAMES = {
  safari: "Safari",
  msedge: "Microsoft Edge",
  msedgebeta: "Microsoft Edge Beta",
  msedgedev: "Microsoft Edge Dev",
  chrome: "Google Chrome",
  chromebeta: "Chrome Beta",
  chromedev: "Chrome Dev",
  brave: "Brave",
  bravebeta: "Brave Beta",
  bravenightly: "Brave Nightly",
  firefox: "Firefox",
  firefoxdev: "Firefox Developer Edition",
  firefoxnightly: "Firefox Nightly",
  opera: "Opera",
  operabeta: "Opera Beta",
  operadev: "Opera Developer",
  operagx: "Opera GX",
  vivaldi: "Vivaldi",
  sidekick: "Sidekick",
  librewolf: "LibreWolf",
  arc: "Arc",
  zen: "Zen",
  ecosia: "Ecosia",
  orion: "Orion",
  atlas: "Atlas",
  dia: "Dia",
  comet: "Comet",
  floorp: "Floorp",
  mullvad: "Mullvad Browser",
  chromium: "Chromium",
  chromecanary: "Chrome Canary",
  edgecanary: "Microsoft Edge Canary",
  ddg: "DuckDuckGo",
  tor: "Tor Browser",
  waterfox: "Waterfox",
  yandex: "Yandex Browser",
};

function renderStatsControls() {
  const chart = $("stats-chart").value;
  const search = chart.endsWith("-search-domain") || chart.endsWith("-search-name");
  const top = chart.includes("-top");
  $("stats-search-field").hidden = !search;
  $("stats-block-field").hidden = !top;
  const blockChoice = $("stats-block").value;
  $("stats-block").replaceChildren(
    h("option", { value: "all" }, "All"),
    ...blockNames().filter((name) => !isDeviceBlock(name)).map((name) => h("option", { value: name }, name))
  );
  if (blockNames().includes(blockChoice)) $("stats-block").value = blockChoice;
  const userChoice = $("stats-users").value;
  const users = state.settings ? state.settings.additional.users : [];
  $("stats-users").replaceChildren(h("option", { value: "all" }, "All users"), ...users.map((user) => h("option", { value: user }, user)));
  if (users.includes(userChoice)) $("stats-users").value = userChoice;
}

function statsRange(days) {
  const end = new Date();
  end.setHours(24, 0, 0, 0); // the coming midnight
  const start = new Date(end);
  start.setDate(start.getDate() - days);
  return { start: String(Math.round(start.getTime() / 1000)), end: String(Math.round(end.getTime() / 1000)) };
}

async function showChart(event) {
  if (event) event.preventDefault();
  const chart = $("stats-chart").value;
  const search = chart.endsWith("-search-domain") || chart.endsWith("-search-name");
  const options = search ? $("stats-search").value.trim() : chart.includes("-top") ? $("stats-block").value : "all";
  const range = statsRange(Number($("stats-range").value));
  say("stats-status", "Loading\u2026");
  const answer = await request(
    "GetStats",
    { chart: chart, chartOptions: options, users: $("stats-users").value, startDate: range.start, endDate: range.end },
    30000
  );
  const series = parsedJson(answer);
  if (!Array.isArray(series)) {
    say("stats-status", answer === undefined ? "Stillmoor Blocker did not answer." : "This chart cannot be shown.");
    $("stats-figure").hidden = true;
    return;
  }
  say("stats-status", "");
  renderChart($("stats-chart").selectedOptions[0].textContent, chart === "web-app-blocked" ? "visits" : "minutes", series);
}

function dayLabel(milliseconds) {
  // The statistics time line counts local time as if it were UTC.
  const date = new Date(milliseconds);
  return date.getUTCDate() + " " + ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"][date.getUTCMonth()];
}

const SVG = "http://www.w3.org/2000/svg";

function svg(tag, attributes, text) {
  const node = document.createElementNS(SVG, tag);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, String(value));
  if (text !== undefined) node.textContent = text;
  return node;
}

function seriesColor(series) {
  return typeof series.color === "string" && series.color ? series.color : "#888888";
}

function renderChart(title, unit, series) {
  const days = series.length > 0 ? series[0].data.map((point) => point[0]) : [];
  const totals = days.map((_, day) => series.reduce((sum, s) => sum + (Number(s.data[day] && s.data[day][1]) || 0), 0));
  const highest = Math.max(1, ...totals);
  const width = 640;
  const height = 240;
  const left = 48;
  const bottom = 24;
  const slot = days.length > 0 ? (width - left) / days.length : 0;
  const chart = svg("svg", { viewBox: "0 0 " + width + " " + (height + bottom), role: "img", class: "chart" });
  chart.append(svg("title", {}, title));
  for (const fraction of [0, 0.5, 1]) {
    const y = height - fraction * (height - 10);
    chart.append(svg("line", { x1: left, x2: width, y1: y, y2: y, class: "grid" }));
    chart.append(svg("text", { x: left - 6, y: y + 4, "text-anchor": "end", class: "axis" }, String(Math.round(highest * fraction))));
  }
  days.forEach((x, day) => {
    let base = height;
    for (const s of series) {
      const value = Number(s.data[day] && s.data[day][1]) || 0;
      if (value <= 0) continue;
      const barHeight = (value / highest) * (height - 10);
      base -= barHeight;
      const bar = svg("rect", { x: left + day * slot + slot * 0.15, y: base, width: slot * 0.7, height: barHeight, fill: seriesColor(s) });
      bar.append(svg("title", {}, (s.label || "") + ": " + value + " " + unit + ", " + dayLabel(x)));
      chart.append(bar);
    }
    if (days.length <= 10 || day % Math.ceil(days.length / 10) === 0) {
      chart.append(svg("text", { x: left + day * slot + slot / 2, y: height + 16, "text-anchor": "middle", class: "axis" }, dayLabel(x)));
    }
  });
  $("stats-chart-area").replaceChildren(chart);
  $("stats-legend").replaceChildren(
    ...series.map((s) => h("li", {}, h("span", { className: "swatch", "aria-hidden": "true", dataset: { color: seriesColor(s) } }), s.label || "\u2014"))
  );
  for (const swatch of $("stats-legend").querySelectorAll(".swatch")) swatch.style.background = swatch.dataset.color;

  const table = h(
    "table",
    {},
    h("thead", {}, h("tr", {}, h("th", { scope: "col" }, "Day"), ...series.map((s) => h("th", { scope: "col" }, s.label || "\u2014")))),
    h(
      "tbody",
      {},
      ...days.map((x, day) =>
        h("tr", {}, h("th", { scope: "row" }, dayLabel(x)), ...series.map((s) => h("td", {}, String((s.data[day] && s.data[day][1]) || 0))))
      )
    )
  );
  $("stats-table-area").replaceChildren(table);
  say("stats-caption", title + " (" + unit + " per day)");
  $("stats-figure").hidden = false;
}

// ---------------------------------------------------------------- browsers

async function refreshBrowsers() {
  const answer = await askValue("browserList", 30000);
  if (typeof answer !== "string") {
    $("browsers-lists").replaceChildren(h("p", {}, "Stillmoor Blocker did not tell which browsers it found."));
    return;
  }
  const [problem, repair, working, unsupported] = answer.split("@").map((field) => (field ? field.split(",") : []));
  const name = (key) => BROWSER_NAMES[key] || key;
  const section = (heading, keys, action) =>
    keys && keys.length > 0
      ? h(
          "section",
          {},
          h("h3", {}, heading),
          h("ul", { className: "entries" }, ...keys.map((key) => h("li", {}, h("span", {}, name(key)), action ? action(key) : null)))
        )
      : null;
  const lists = [
    section("The extension needs your attention", problem, (key) =>
      h("button", { type: "button", onclick: () => post("InstallBrowserExt", { browser: key }) }, "Install extension")
    ),
    section("Files are missing", repair, (key) => h("button", { type: "button", onclick: () => post("RefreshBrowser", { browser: key }) }, "Repair")),
    section("Working", working),
    section("Not supported", unsupported),
  ].filter(Boolean);
  if (lists.length === 0) lists.push(h("p", {}, "No supported browser was found."));
  $("browsers-lists").replaceChildren(...lists);
}

// ---------------------------------------------------------------- views

function showView(view) {
  for (const tab of document.querySelectorAll(".tab")) {
    if (tab.dataset.view === view) tab.setAttribute("aria-current", "page");
    else tab.removeAttribute("aria-current");
  }
  $("blocks-view").hidden = view !== "blocks";
  $("stats-view").hidden = view !== "stats";
  $("browsers-view").hidden = view !== "browsers";
  if (view === "stats") renderStatsControls();
  if (view === "browsers") refreshBrowsers();
}

async function refreshAllowances() {
  const answer = await askValue("allowances", 10000);
  const allowances = parsedJson(answer);
  if (!allowances || typeof allowances !== "object") return;
  state.allowances = allowances;
  renderBlocks();
  if (state.selected) renderEditor();
  restoreSearch();
}

async function loadSettings() {
  const settings = await askValue("settings");
  if (settings && typeof settings === "object") ForceSettingsUpdate(settings);
}

// ---------------------------------------------------------------- functions the application calls

// The document changed outside the page. The block being edited keeps the user's changes.
function ForceSettingsUpdate(settings) {
  if (!settings || typeof settings !== "object" || !settings.blocks) return;
  state.settings = settings;
  if (state.selected && !settings.blocks[state.selected]) {
    state.selected = null;
    state.draft = null;
    say("blocks-status", "The block you were editing no longer exists.");
  } else if (state.selected && !isDirty()) {
    state.saved = editableFields(settings.blocks[state.selected]);
    state.draft = copy(state.saved);
  }
  renderDays();
  renderBlocks();
  renderEditor();
  if (!$("stats-view").hidden) renderStatsControls();
  restoreSearch();
  updateTheme();
}

function ForceUpdateUpdate(available) {
  $("update-notice").hidden = !(available === true || available === "true");
}

// The application asks the page to show its browser list; 2 means a browser's extension is off.
function updateBrowserList(code) {
  $("browser-warning").hidden = Number(code) !== 2;
  showView("browsers");
}

async function updateTheme() {
  const setting = state.settings ? state.settings.settings.theme : "light";
  let dark = setting === "dark";
  if (setting === "system") dark = (await askValue("theme", 10000)) === "dark";
  document.documentElement.classList.toggle("dark", dark);
}

// Nothing in the page depends on having the focus.
function focusLost() {}

// ---------------------------------------------------------------- find in page

let searchHits = [];
let searchIndex = -1;

// What the find bar looks for, so that a list drawn anew (the allowances every minute, a change
// made elsewhere) keeps its highlights.
let searchText = "";

function customSearch_RemoveAllHighlights() {
  searchText = "";
  clearHighlights();
}

function clearHighlights() {
  for (const mark of document.querySelectorAll("mark.search-hit")) mark.replaceWith(document.createTextNode(mark.textContent));
  $("app").normalize();
  searchHits = [];
  searchIndex = -1;
}

function customSearch_HighlightAllOccurencesOfString(text) {
  searchText = String(text);
  highlight(searchText);
}

function restoreSearch() {
  if (!searchText) return;
  const index = searchIndex;
  highlight(searchText);
  if (index < 0 || searchHits.length === 0) return;
  searchIndex = Math.min(index, searchHits.length - 1);
  searchHits[searchIndex].classList.add("current");
}

function highlight(text) {
  clearHighlights();
  const wanted = text.toLocaleLowerCase();
  if (!wanted) return;
  const walker = document.createTreeWalker($("app"), NodeFilter.SHOW_TEXT, {
    acceptNode(node) {
      const parent = node.parentElement;
      if (!parent || parent.closest("[hidden], script, style, select, option")) return NodeFilter.FILTER_REJECT;
      return node.data.toLocaleLowerCase().includes(wanted) ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_REJECT;
    },
  });
  const nodes = [];
  while (walker.nextNode()) nodes.push(walker.currentNode);
  for (const node of nodes) {
    let rest = node;
    for (let at = rest.data.toLocaleLowerCase().indexOf(wanted); at >= 0; at = rest.data.toLocaleLowerCase().indexOf(wanted)) {
      const hit = rest.splitText(at);
      rest = hit.splitText(wanted.length);
      const mark = h("mark", { className: "search-hit" }, hit.data);
      hit.replaceWith(mark);
      searchHits.push(mark);
    }
  }
}

function moveSearch(step) {
  if (searchHits.length === 0) return;
  if (searchIndex >= 0) searchHits[searchIndex].classList.remove("current");
  searchIndex = (searchIndex + step + searchHits.length) % searchHits.length;
  const hit = searchHits[searchIndex];
  hit.classList.add("current");
  hit.scrollIntoView({ block: "center" });
}

function customSearch_SearchNext() {
  moveSearch(1);
}

function customSearch_SearchPrev() {
  moveSearch(-1);
}

// ---------------------------------------------------------------- start

function start() {
  for (const tab of document.querySelectorAll(".tab")) tab.addEventListener("click", () => showView(tab.dataset.view));
  $("zoom-in").addEventListener("click", () => post("ZoomIn", {}));
  $("zoom-out").addEventListener("click", () => post("ZoomOut", {}));
  $("zoom-reset").addEventListener("click", () => post("ResetZoom", {}));
  $("update-button").addEventListener("click", () => post("UpdateButton", {}));

  $("web-add").addEventListener("submit", (event) => addFromForm(event, "web", "web-input", ""));
  $("exceptions-add").addEventListener("submit", (event) => addFromForm(event, "exceptions", "exceptions-input", ""));
  $("apps-add-title").addEventListener("submit", (event) => addFromForm(event, "apps", "title-input", "title:"));
  $("apps-pick-app").addEventListener("click", () => pick("app"));
  $("apps-pick-folder").addEventListener("click", () => pick("folder"));
  $("apps-pick-file").addEventListener("click", () => pick("file"));
  $("web-import").addEventListener("click", () => importList("addList", "web"));
  $("apps-import").addEventListener("click", () => importList("appList", "apps"));
  $("web-export").addEventListener("click", () => exportList("Websites", "web"));
  $("apps-export").addEventListener("click", () => exportList("apps", "apps"));
  $("block-add").addEventListener("submit", addBlock);
  $("import-blocks").addEventListener("click", importBlocks);
  $("export-blocks").addEventListener("click", exportBlocks);
  for (const input of document.querySelectorAll('input[name="block-type"]')) {
    input.addEventListener("change", () => change((draft) => (draft.type = input.value)));
  }
  $("schedule-add").addEventListener("submit", addSchedule);
  for (const input of document.querySelectorAll('input[name="budget-kind"]')) input.addEventListener("change", changeBudget);
  for (const id of ["budget-amount", "budget-unit", "budget-period"]) $(id).addEventListener("change", changeBudget);
  $("editor-save").addEventListener("click", saveEditor);
  $("editor-discard").addEventListener("click", discardEditor);
  $("editor-close").addEventListener("click", closeEditor);

  $("stats-form").addEventListener("submit", showChart);
  $("stats-chart").addEventListener("change", renderStatsControls);
  $("browsers-refresh").addEventListener("click", refreshBrowsers);
  $("install-chrome").addEventListener("click", () => post("InstallChrome", {}));
  $("install-firefox").addEventListener("click", () => post("InstallFirefox", {}));

  document.addEventListener("keydown", (event) => {
    if (!(event.ctrlKey || event.metaKey) || event.altKey) return;
    const typing = event.target instanceof HTMLInputElement || event.target instanceof HTMLTextAreaElement;
    if (event.key === "+" || event.key === "=") post("ZoomIn", {});
    else if (event.key === "-") post("ZoomOut", {});
    else if (event.key === "0") post("ResetZoom", {});
    else if (!typing && event.key.toLowerCase() === "z") (event.shiftKey ? redoAction : undoAction)();
    else return;
    event.preventDefault();
  });

  renderDays();
  loadSettings();
  refreshAllowances();
  // The application recomputes the time left once a minute.
  setInterval(refreshAllowances, 60000);
}

start();
