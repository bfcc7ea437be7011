// The block editor: the block's lists, schedule, breaks, lock, starts and accounts as a draft,
// saved as a whole through Stillmoor Blocker, which takes only what its rules allow.
import { $, copy, h, quoted, say, status } from "./dom.js";
import { answeredSettings, changeProblem, isDone, versionOf } from "./bridge.js";
import {
  LIST_FIELDS,
  copyFields,
  displayName,
  editable,
  findUntakenWith,
  heldUntil,
  importingText,
  isDeviceBlock,
  isDirty,
  isHeld,
  isReachable,
  leavingProblem,
  onChange,
  stampTime,
  state,
} from "./model.js";
import { breakKind, lockKind } from "./blocktext.js";
import { editedFields, isEntrySet, loadRules, rulesKnown } from "./rules.js";
import { dateTimeText, endTimeText, showClockFields } from "./times.js";
import { allowanceText, daysText, lockStateText, plural } from "./texts.js";
import { renderDayBoxes, untakenDays } from "./days.js";
import { openDialog, settingsPasswordField, withSettingsPassword } from "./dialogs.js";
import { clearPicks, renderEntryList } from "./lists.js";
import { numberedSchedule, renderSchedule, resetScheduleForm, untakenPeriod } from "./schedule.js";
import { breaksProblem, renderBreaks } from "./breaks.js";
import { renderBreakNow } from "./breaknow.js";
import { lockProblem, renderLock } from "./lock.js";
import { autostartProblem, renderAutostart } from "./autostart.js";
import { renderAccounts } from "./accounts.js";
import { renamedKey, renderDevice } from "./devices.js";
import { renderBlocks, startOrStop } from "./blocks.js";
import { refreshAllowances, showSettings } from "./refresh.js";
import { UNREACHABLE, saveDocument, savedText } from "./saving.js";
import { editFrom, listEdits, moveMember } from "./changes.js";

// The editor follows what the panels below it do: an edit of the draft redraws it, a block chosen
// in the list opens it.
export function startEditor() {
  onChange("draft", () => {
    clearPicks();
    status("");
    renderEditor();
  });
  onChange("open", openEditor);
  onChange("rules", renderEditor);
  findUntakenWith(untakenText);
  // What is typed and not yet taken in, and what a field refused as it was left, can be discarded
  // as changes can: the offer follows each key and each field left.
  $("editor").addEventListener("focusin", (event) => (heldOnFocus = fieldValue(event.target)));
  for (const kind of ["input", "change", "focusout"]) $("editor").addEventListener(kind, showDiscard);
}

export function undoAction() {
  if (state.undo.length === 0) return;
  state.redo.push(copyFields(state.draft));
  state.draft = state.undo.pop();
  clearPicks();
  renderEditor();
}

export function redoAction() {
  if (state.redo.length === 0) return;
  state.undo.push(copyFields(state.draft));
  state.draft = state.redo.pop();
  clearPicks();
  renderEditor();
}

const MESSAGES = [
  "web-message",
  "exceptions-message",
  "apps-message",
  "schedule-message",
  "budget-message",
  "lock-message",
  "autostart-message",
  "accounts-message",
];

// What was said about a field was said of the draft: it goes with the draft.
function clearFieldMessages() {
  for (const field of document.querySelectorAll("#editor [aria-invalid=true]")) field.removeAttribute("aria-invalid");
  for (const id of MESSAGES) say(id, "");
}

// The fields where what is typed for the block waits to be added, each with its name.
const ADD_FIELDS = [
  ["web-input", "The \u201cWebsite\u201d field under Websites"],
  ["exceptions-input", "The \u201cWebsite\u201d field under Exceptions"],
  ["title-input", "The \u201cWindow or page title\u201d field"],
  ["accounts-name", "The field for an account not listed"],
];

// Day boxes that are part of the draft once they read: what their ticks are, in words.
const DAY_BOXES = [
  ["lock-window-days", "The days of the lock\u2019s time window are ticked for "],
  ["autostart-days", "The days it starts on are ticked for "],
];

function inUse(control) {
  return !control.disabled && control.checkVisibility();
}

// What the page shows of `element`: a list's choice, or its text.
function shownText(element) {
  if (element instanceof HTMLSelectElement) return element.selectedOptions[0] ? element.selectedOptions[0].textContent : "";
  return element.textContent;
}

// A field as the user knows it: by the label the page shows beside it (its own, or the words
// before it that name it), under its panel's heading.
function fieldName(field) {
  const namedBy = (field.getAttribute("aria-labelledby") || "").split(/\s+/).filter((id) => $(id));
  let label = field.id;
  if (field.labels && field.labels.length) label = field.labels[0].textContent;
  else if (namedBy.length) label = namedBy.map((id) => shownText($(id))).join(" ");
  const panel = field.closest("#editor > fieldset");
  const legend = panel ? panel.querySelector("legend") : null;
  return quoted(label.trim()) + (legend ? " under " + legend.textContent : "");
}

function fieldWords(field) {
  if (field.type === "checkbox") return fieldName(field) + (field.checked ? " is ticked" : " is not ticked");
  const text = field instanceof HTMLSelectElement ? shownText(field) : field.value;
  return "The field " + fieldName(field) + " holds " + quoted(text);
}

// What the open block's fields hold that its draft does not, each as {words, advice}: a field
// holds something when it differs from what it shows when the block opens, and that was not taken
// into the draft: text typed and not added, days ticked for a period not added, and what was
// written in a field of the draft and refused.
function untakenFields() {
  if (!state.selected || !state.draft) return [];
  const found = [];
  for (const [id, name] of ADD_FIELDS) {
    const text = $(id).value.trim();
    if (text && inUse($(id))) found.push({ words: name + " holds " + quoted(text), advice: "add it or clear the field" });
  }
  found.push(...untakenPeriod());
  for (const [id, words] of DAY_BOXES) {
    const days = untakenDays($(id));
    if (days && $(id).checkVisibility() && !$(id).querySelector("input:disabled")) {
      found.push({ words: words + daysText(days), advice: "tick them again or discard the changes" });
    }
  }
  const counted = new Set(ADD_FIELDS.map(([id]) => id).concat(["schedule-start", "schedule-end"]));
  for (const field of document.querySelectorAll("#editor [aria-invalid=true]")) {
    if (counted.has(field.id) || field.closest(".days") || !inUse(field)) continue;
    found.push({ words: fieldWords(field), advice: "put it right or discard the changes" });
  }
  return found;
}

// Why the open block can't be left for what its fields hold, or "".
function untakenText() {
  const found = untakenFields();
  if (found.length === 0) return "";
  const more = found.length - 1;
  return (
    found[0].words + ", not yet in " + quoted(displayName(state.selected)) + ": " + found[0].advice + " first." +
    (more ? " " + (more === 1 ? "Another field holds" : plural(more, "other field") + " hold") + " what is not in it yet too." : "")
  );
}

// What a field of the editor holds, where it holds typed text; null for any other control.
function fieldValue(control) {
  const typed = control instanceof HTMLTextAreaElement || (control instanceof HTMLInputElement && !["checkbox", "radio", "search"].includes(control.type));
  return typed ? control.value : null;
}

// What the field in focus held when it got the focus.
let heldOnFocus = null;

// Whether the field in focus holds text typed since it got the focus, which it gives the draft,
// or refuses, only once it is left.
function isTyping() {
  const field = document.activeElement;
  return Boolean(field) && $("editor").contains(field) && fieldValue(field) !== null && fieldValue(field) !== heldOnFocus;
}

function showDiscard() {
  if (state.draft) $("editor-discard").disabled = !isDirty() && !isTyping() && untakenFields().length === 0;
}

// The fields as they are when a block opens, where the block's own are drawn over them: as the
// page's markup has them, no day ticked, nothing in question.
function resetFields() {
  for (const control of document.querySelectorAll("#editor input, #editor select, #editor textarea")) {
    control.removeAttribute("aria-invalid");
    if (control.type === "search") continue;
    if (control.type === "checkbox" || control.type === "radio") control.checked = control.defaultChecked;
    else if (control instanceof HTMLSelectElement) control.selectedIndex = Math.max(0, Array.from(control.options).findIndex((option) => option.defaultSelected));
    else control.value = control.defaultValue;
  }
  for (const [id] of DAY_BOXES) renderDayBoxes($(id), [], false, true);
  resetScheduleForm();
  showClockFields();
}

export function openEditor(name, { focusFirstField = false } = {}) {
  if (state.selected === name && state.draft) {
    // Open already: what its fields hold stays.
    $("editor-heading").scrollIntoView({ block: "start" });
    if (focusFirstField) focusFirst();
    return;
  }
  const leaving = leavingProblem();
  if (leaving) return status(leaving);
  if (!rulesKnown()) {
    // Which fields the editor holds is Stillmoor Blocker's to say: the block opens once it has.
    loadRules().then((known) => known && openEditor(name, { focusFirstField: focusFirstField }));
    return;
  }
  status("");
  clearFieldMessages();
  state.selected = name;
  state.saved = editableFields(state.settings.blocks[name]);
  state.draft = copyFields(state.saved);
  state.undo = [];
  state.redo = [];
  clearPicks();
  resetFields();
  for (const field of ["web", "exceptions", "apps"]) $(field + "-filter").value = "";
  renderBlocks();
  renderEditor();
  $("editor-heading").scrollIntoView({ block: "start" });
  if (focusFirstField) focusFirst();
}

function focusFirst() {
  const first = Array.from(document.querySelectorAll("#editor input, #editor select, #editor textarea")).find(
    (control) => !control.disabled && control.type !== "hidden" && control.checkVisibility()
  );
  if (first) first.focus();
}

export function closeEditor() {
  if (importingHere()) return status(importingText());
  if (isDirty()) {
    status("Save or discard your changes first.");
    return;
  }
  const untaken = untakenText();
  if (untaken) return status(untaken);
  state.selected = null;
  state.draft = null;
  renderBlocks();
  renderEditor();
}

// Keeps the editor on the block as the document now has it: the draft keeps its changes, and a
// block that is gone closes the editor.
export function followDocument() {
  if (!state.selected) return;
  const block = state.settings.blocks[state.selected];
  if (!block) {
    state.selected = null;
    state.draft = null;
    status("The block you were editing no longer exists.");
  } else if (!isDirty()) {
    state.saved = editableFields(block);
    state.draft = copyFields(state.saved);
  }
}

// What a locked block still lets change: it may only grow stronger, as the guard judges each field.
const LOCKED_BLOCK =
  "This block is locked, so it can only be made stronger until its lock ends: you can add websites, applications, folders, files and titles, remove exceptions, drop its time budget and make it run all the time. Nothing can be removed from it, no exception added, and its schedule stays as it is.";
const LOCKED_DEVICE_BLOCK =
  "This device block is locked, so it can only be made stronger until its lock ends: you can drop its time budget and make it run all the time. What it does to the computer stays as it is, and so does its schedule.";

export function renderEditor() {
  const editor = $("editor");
  const open = Boolean(state.selected && state.draft);
  editor.hidden = !open;
  $("editor-actions").hidden = !open;
  if (!open) return;
  const name = state.selected;
  const block = state.settings.blocks[name];
  const locked = isHeld(name);
  const draft = state.draft;
  $("editor-heading").textContent = "Block " + quoted(displayName(name));
  $("editor-heading").title = displayName(name);
  const allowance = allowanceText(name, block);
  // What holds the block says when a lock for a set time ends.
  $("editor-summary").textContent =
    (block.enabled === "true" ? "Running" : "Not running") + ". Lock: " + lockStateText(name, block) + "." +
    (allowance ? " Allowance left: " + allowance + "." : "");
  $("editor-start").textContent = block.enabled === "true" ? "Stop" : "Start\u2026";
  $("editor-locked").textContent = isDeviceBlock(name) ? LOCKED_DEVICE_BLOCK : LOCKED_BLOCK;
  $("editor-locked").hidden = !locked;
  renderEntryList("web", !locked);
  renderEntryList("exceptions", true);
  renderEntryList("apps", !locked);
  for (const control of $("exceptions-add").elements) control.disabled = locked;
  for (const input of document.querySelectorAll('input[name="block-type"]')) {
    input.checked = input.value === draft.type;
    input.disabled = locked && input.value === "scheduled" && state.saved.type !== "scheduled";
  }
  renderSchedule(locked);
  renderBreaks();
  renderBreakNow();
  renderLock();
  renderAutostart();
  renderAccounts();
  renderDevice();
  renderFacts(name, block);
  $("editor-save").disabled = !isDirty();
  showDiscard();
}

// What the engine keeps of the block, which starts and stops change: shown, never edited, and
// each only where it says something. A lock for a set time (a timed start's, or a device block's
// period) ends when Stillmoor Blocker reads that it does, as the summary says.
function renderFacts(name, block) {
  const start = stampTime(block.startTime);
  $("fact-start").textContent = start === null ? "Not yet" : dateTimeText(start);
  const setTime = lockKind(block.lock) === "timed" || String(block.timer).includes(",");
  const end = setTime ? heldUntil(name) : null;
  $("fact-timer").textContent = end === null ? "" : endTimeText(end);
  $("fact-timer").parentElement.hidden = end === null;
  const pomodoro = block.pomodoroTime ? stampTime(block.pomodoroTime) : null;
  $("fact-pomodoro").textContent = pomodoro === null ? "The start of the day or of the period" : dateTimeText(pomodoro);
  // A block that runs all the time follows its own break; one on a schedule, its periods'. A
  // scheduled block started to run all the time no longer follows its periods'.
  const breaks = block.type === "continuous" ? [block.break] : (block.schedule || []).map((entry) => entry.break);
  $("fact-pomodoro").parentElement.hidden = !breaks.some((text) => breakKind(text) === "pomodoro");
}

// The fields of `block` the editor changes, as the draft holds them; an optional field the block
// lacks is null. The draft's edits of its lists are told from the lists as they are now.
function editableFields(block) {
  const fields = {};
  for (const field of editedFields()) fields[field] = block[field] === undefined ? null : block[field];
  fields.type = block.type === "continuous" ? "continuous" : "scheduled";
  for (const field of LIST_FIELDS) if (Array.isArray(fields[field])) editFrom(fields[field]);
  return copyFields(fields);
}

// `block` with the editable fields `fields` written into it; an optional field the block lacks stays
// absent.
function withFields(block, fields) {
  const written = { ...block };
  const copied = copyFields(fields);
  for (const field of editedFields()) {
    if (copied[field] === null) delete written[field];
    else written[field] = copied[field];
  }
  written.schedule = numberedSchedule(fields.schedule);
  return written;
}

// The draft's changes since `saved` made to `current`, the block's fields as they are now: entries
// added or removed in the lists a save merges entry by entry, as Stillmoor Blocker does, and every
// other field the draft changed.
function rebasedDraft(saved, draft, current) {
  const rebased = copyFields(current);
  for (const field of editedFields()) {
    if (isEntrySet(field)) {
      rebased[field] = rebasedList(saved[field], draft[field], current[field]);
    } else if (JSON.stringify(draft[field]) !== JSON.stringify(saved[field])) {
      rebased[field] = copy(draft[field]);
    }
  }
  return rebased;
}

// `current` without the entries the draft's list `draft` removed from `saved`, with those it added
// at its end where `current` does not list them; the draft's edits tell them where they can.
function rebasedList(saved, draft, current) {
  if (draft === saved) return current;
  let { removed, added } = listEdits(saved, draft) || {};
  if (!removed) {
    const drafted = new Set(draft);
    const before = new Set(saved);
    removed = saved.filter((entry) => !drafted.has(entry));
    added = draft.filter((entry) => !before.has(entry));
  }
  const gone = new Set(removed);
  const fresh = new Set(added);
  const kept = current.filter((entry) => {
    if (gone.has(entry)) return false;
    // Listed already: not added again.
    fresh.delete(entry);
    return true;
  });
  return kept.concat(Array.from(fresh));
}

// The first field whose text can't be taken, with the panel's message element and what to put
// right; null when every field reads.
function formProblem() {
  const checks = [
    [breaksProblem, "budget-message", "the break or allowance"],
    [lockProblem, "lock-message", "the lock"],
    [autostartProblem, "autostart-message", "when it starts by itself"],
  ];
  for (const [check, message, what] of checks) {
    const problem = check();
    if (problem) return { problem: problem, message: message, what: what };
  }
  return null;
}

// Whether a list is being imported into the open block: what would take its draft as it is now
// (a save, Discard, Close) waits until the list is added.
function importingHere() {
  return Boolean(state.importing) && state.importing.block === state.selected;
}

export async function saveEditor() {
  const name = state.selected;
  if (!name || !state.settings.blocks[name]) return;
  if (importingHere()) return status(importingText());
  const wrong = formProblem();
  if (wrong) {
    say(wrong.message, wrong.problem);
    status("Put " + wrong.what + " right before saving.");
    return;
  }
  // Said before the settings password is asked for, which nothing could check now.
  if (!isReachable()) return status(UNREACHABLE);
  const saved = copyFields(state.saved);
  const draft = copyFields(state.draft);
  // Only the block is copied: the rest of each document is the page's as it is.
  const base = editable(state.settings);
  base.blocks[name] = withFields(state.settings.blocks[name], saved);
  const edited = editable(base);
  edited.blocks[name] = withFields(base.blocks[name], draft);
  // A password typed goes apart from the document, which carries none.
  const passwords = draft.password ? { blocks: { [name]: draft.password } } : null;
  edited.blocks[name].password = "";
  base.blocks[name].password = "";
  $("editor-save").disabled = true;
  status("Saving\u2026");
  let answer;
  const outcome = await withSettingsPassword("newwebs", "Save " + quoted(displayName(name)), async (extra) => {
    answer = await saveDocument(base, edited, extra, passwords);
    return isDone(answer) ? "" : changeProblem(answer, "the save");
  });
  const answered = answeredSettings(answer);
  // A document pushed after the answer was made holds what the answer does, and more.
  const current = answered && versionOf(answered) < versionOf(state.settings) ? state.settings : answered;
  if (current) {
    state.settings = current;
    if (state.selected === name && current.blocks[name]) {
      state.saved = editableFields(current.blocks[name]);
      // The changes the application did not store stay in the draft, on top of the block as it is.
      state.draft = isDone(answer) ? copyFields(state.saved) : rebasedDraft(saved, draft, state.saved);
    }
    showSettings(current, answer.locks);
  }
  renderEditor();
  if (isDone(answer)) {
    status(savedText());
    refreshAllowances();
  } else {
    status(outcome === null && !answer ? "Nothing was saved." : changeProblem(answer, "the save"));
  }
}

export function discardEditor() {
  if (!state.draft) return;
  if (importingHere()) return status(importingText());
  if (isDirty()) state.undo.push(copyFields(state.draft));
  state.draft = copyFields(state.saved);
  clearPicks();
  clearFieldMessages();
  resetFields();
  status("Changes discarded.");
  renderEditor();
}

export async function renameBlock() {
  const name = state.selected;
  if (!name) return;
  if (isDirty()) return status("Save or discard your changes before renaming the block.");
  const block = state.settings.blocks[name];
  if (isHeld(name)) return status(quoted(displayName(name)) + " is locked, so it keeps its name until its lock ends.");
  if (block.enabled === "true") return status(quoted(displayName(name)) + " is running: stop it before renaming it.");
  const input = h("input", { type: "text", id: "rename-name", autocomplete: "off", value: displayName(name) });
  const field = h("p", {}, h("label", {}, "New name ", input));
  const password = settingsPasswordField("newwebs");
  let renamed = null;
  const done = await openDialog({
    title: "Rename " + quoted(displayName(name)),
    content: [field, password.node],
    confirmLabel: "Rename",
    act: async () => {
      const wanted = input.value.trim();
      const { key, problem } = renamedKey(name, wanted);
      if (problem) return problem;
      const base = state.settings;
      const edited = editable(base);
      // Sent as a rename, not as the block whole under its new name.
      moveMember(edited.blocks, name, key);
      // The block keeps its password under its new name.
      const answer = await saveDocument(base, edited, password.body(), { renamed: { [key]: name } });
      const current = answeredSettings(answer);
      if (isDone(answer) && current) {
        renamed = wanted;
        state.selected = current.blocks[key] ? key : null;
        showSettings(current, answer.locks);
        return "";
      }
      if (current) showSettings(current, answer.locks);
      return changeProblem(answer, "the renaming");
    },
  });
  if (done && renamed) status("Renamed to " + quoted(renamed) + ".");
}

export async function deleteBlock() {
  const name = state.selected;
  if (!name) return;
  const block = state.settings.blocks[name];
  const shown = quoted(displayName(name));
  if (isHeld(name)) return status(shown + " is locked, so it can\u2019t be deleted until its lock ends.");
  if (block.enabled === "true") return status(shown + " is running: stop it before deleting it.");
  const password = settingsPasswordField("newwebs");
  const done = await openDialog({
    title: "Delete " + shown + "?",
    content: [
      h("p", {}, "Its websites, exceptions, applications, schedule and allowance go with it. This can\u2019t be undone."),
      password.node,
    ],
    confirmLabel: "Delete",
    danger: true,
    act: async () => {
      const base = state.settings;
      const edited = editable(base);
      delete edited.blocks[name];
      const answer = await saveDocument(base, edited, password.body());
      const current = answeredSettings(answer);
      if (isDone(answer)) {
        state.selected = null;
        state.draft = null;
      }
      if (current) showSettings(current, answer.locks);
      return isDone(answer) ? "" : changeProblem(answer, "the deletion");
    },
  });
  if (done) status(shown + " was deleted.");
}

// The start or stop of the block being edited.
export function startOrStopEdited() {
  if (state.selected) startOrStop(state.selected);
}
