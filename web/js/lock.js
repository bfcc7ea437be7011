// A block's lock, set up before it starts: what keeps it from being stopped once it runs, and what
// happens when the lock ends. A lock until a set time is the Start dialog's.
import { $, quoted, say, status } from "./dom.js";
import { change, displayName, hasSettingsPassword, isDirty, isHeld, lockOf, state } from "./model.js";
import {
  countdownSeconds,
  delayLockText,
  lockKind,
  readDelayLock,
  readWindow,
  scheduleLead,
  scheduleLockText,
  windowText,
  withRandomTextLength,
} from "./blocktext.js";
import { checkedDays, renderDayBoxes } from "./days.js";
import { operateGuarded } from "./operations.js";
import { CLOCK_PROBLEM, clockText, dateTimeSecondsText, readClock } from "./times.js";
import { countdownText } from "./texts.js";

const GROUPS = {
  window: "lock-window",
  schedule: "lock-schedule",
  delay: "lock-delay",
  password: "lock-password-fields",
  randomText: "lock-random",
  spassword: "lock-spassword-note",
};
const CONTROLS = [
  "lock-kind",
  "lock-window-mode",
  "lock-window-from",
  "lock-window-to",
  "lock-lead",
  "lock-delay-amount",
  "lock-delay-unit",
  "lock-delay-off",
  "lock-password",
  "lock-random-length",
  "lock-unblock",
  "restart-unblock",
];
const SPASSWORD_CHOICE = "Locked with the settings password";
const SPASSWORD_NEEDED = " (none is set yet: set one in Preferences)";
const LONGEST_TEXT = 5000;
const LONGEST_WAIT = { s: 7 * 86400, m: 7 * 1440, h: 7 * 24 };
const PASSWORD_PROBLEM = "The password can\u2019t hold \\, \u2018 or \u201c: the command line could not take it.";

// A lock's text when its kind is first chosen. A block whose delay is waited out is one its user
// wants off: the stop that the wait stood for.
function freshLock(kind) {
  if (kind === "delay") return delayLockText(5, "m", true);
  if (kind === "schedule") return scheduleLockText(0);
  return kind;
}

function setValue(id, value) {
  const field = $(id);
  if (field.getAttribute("aria-invalid") === "true" || document.activeElement === field) return;
  field.value = value;
}

// What a held block holds of its lock, as Stillmoor Blocker's guard answers it: {lock, window,
// password, length, ends}, each "" where it may change (within the guard's rules), else why not.
function held(name) {
  const holds = { lock: "", window: "", password: "", length: "", ends: "" };
  const reading = lockOf(name);
  if (!reading.held) return holds;
  const told = reading.holds && typeof reading.holds === "object" ? reading.holds : {};
  const refused = quoted(displayName(name)) + " is locked, so its lock stays as it is.";
  const reason = (key) => (typeof told[key] === "string" ? told[key] : refused);
  return { lock: reason("lock"), window: reason("window"), password: reason("password"), length: reason("randomTextLength"), ends: reason("ends") };
}

// The kinds the lock of the held block `name` may take, its own among them; null while it may take any.
function allowedKinds(name) {
  const reading = lockOf(name);
  if (!reading.held) return null;
  return Array.isArray(reading.lockKinds) ? reading.lockKinds : [];
}

export function renderLock() {
  const name = state.selected;
  const draft = state.draft;
  if (!name || !draft) return;
  const block = state.settings.blocks[name];
  const locked = isHeld(name);
  const holds = held(name);
  const kinds = allowedKinds(name);
  const kind = lockKind(draft.lock);
  const savedKind = lockKind(state.saved.lock);
  const select = $("lock-kind");
  select.value = kind;
  select.querySelector("option[value=timed]").hidden = kind !== "timed";
  const heldOut = (value) => Boolean(kinds) && value !== savedKind && !kinds.includes(value);
  const wantsPassword = !hasSettingsPassword() && kind !== "spassword";
  for (const option of select.options) {
    option.disabled = heldOut(option.value) || (option.value === "spassword" && wantsPassword);
  }
  // Greyed for want of a settings password, the choice says so itself; where the block's lock holds
  // it out anyway, the note on that says why.
  const spassword = select.querySelector("option[value=spassword]");
  spassword.textContent = SPASSWORD_CHOICE + (wantsPassword && !heldOut("spassword") ? SPASSWORD_NEEDED : "");
  select.disabled = Boolean(kinds) && !kinds.some((allowed) => allowed !== savedKind);
  for (const [groupKind, id] of Object.entries(GROUPS)) $(id).hidden = groupKind !== kind;

  const window = readWindow(draft.window);
  $("lock-window-mode").value = window.inside ? "inside" : "outside";
  if (window.start !== null) setValue("lock-window-from", clockText(window.start));
  if (window.end !== null) setValue("lock-window-to", clockText(window.end));
  renderDayBoxes($("lock-window-days"), window.days, Boolean(holds.window));
  for (const id of ["lock-window-mode", "lock-window-from", "lock-window-to"]) $(id).disabled = Boolean(holds.window);

  if (kind === "schedule") setValue("lock-lead", String(scheduleLead(draft.lock)));
  $("lock-lead").disabled = Boolean(holds.lock);
  if (kind === "delay") {
    const delay = readDelayLock(draft.lock);
    setValue("lock-delay-amount", String(delay.amount));
    $("lock-delay-unit").value = ["s", "m", "h"].includes(delay.unit) ? delay.unit : "s";
    $("lock-delay-off").checked = delay.switchOff;
    // Held on, it may be switched off only.
    $("lock-delay-off").disabled = Boolean(holds.lock) || (locked && !readDelayLock(state.saved.lock).switchOff);
  }
  for (const id of ["lock-delay-amount", "lock-delay-unit"]) $(id).disabled = Boolean(holds.lock);
  renderCountdown(name, block);

  // The page never holds a stored password: the field takes a new one, and left empty keeps it.
  setValue("lock-password", draft.password);
  $("lock-password").placeholder = lockOf(name).hasPassword ? "Unchanged" : "";
  $("lock-password").disabled = Boolean(holds.password);
  setValue("lock-random-length", draft.randomTextLength);
  $("lock-random-length").disabled = Boolean(holds.length);

  $("lock-unblock").checked = draft.lockUnblock === "true";
  $("restart-unblock").checked = draft.restartUnblock === "true";
  // Held switched on, either may only be switched off.
  $("lock-unblock").disabled = Boolean(holds.ends) || (locked && state.saved.lockUnblock !== "true");
  $("restart-unblock").disabled = Boolean(holds.ends) || (locked && state.saved.restartUnblock !== "true");

  const reasons = Array.from(new Set(Object.values(holds).filter(Boolean)));
  if (locked && reasons.length === 0) reasons.push(quoted(displayName(name)) + " is locked, so its lock may only be made stronger.");
  $("lock-held").textContent = reasons.join(" ");
  $("lock-held").hidden = !locked;
}

// The countdown of the block's delay lock as it is stored, and the action that starts it.
function renderCountdown(name, block) {
  const button = $("lock-countdown");
  const stateText = $("lock-delay-state");
  button.hidden = true;
  if (lockKind(block.lock) !== "delay") {
    stateText.textContent = "Once it runs as it is set up, stopping it first takes starting the countdown and waiting.";
    return;
  }
  const delay = readDelayLock(block.lock);
  if (block.enabled !== "true") {
    stateText.textContent = "The countdown can be started once the block runs.";
  } else if (delay.state === "none") {
    stateText.textContent = "Not started: the block stays locked until the countdown is started and has run out.";
    button.hidden = false;
    button.disabled = isDirty();
    if (isDirty()) stateText.textContent += " Save or discard the changes first.";
  } else if (delay.state === "delay") {
    stateText.textContent = delay.end === null ? "Counting down." : "Counting down: unlocked at " + dateTimeSecondsText(delay.end) + ".";
  } else {
    stateText.textContent = "The wait is over: the block is unlocked until it starts again.";
  }
}

export async function startCountdown() {
  const name = state.selected;
  if (!name) return;
  const block = state.settings.blocks[name];
  const delay = readDelayLock(block.lock);
  const shown = quoted(displayName(name));
  const problem = await operateGuarded("newwebs", "Start the countdown of " + shown, "StartCountdown", { name: name }, "the countdown");
  if (problem === null) return;
  status(problem || "The countdown of " + shown + " runs: it is unlocked after " + countdownText(delay.amount, delay.unit) + ".");
}

function wholeNumber(id, least, most, what) {
  const written = $(id).value.trim();
  const value = /^[0-9]+$/.test(written) ? Number(written) : NaN;
  if (value >= least && value <= most) return { value: value };
  return { problem: what + " must be a whole number from " + least + " to " + most + ".", field: $(id) };
}

// The fields of the lock of `kind` as the form has them: {fields} to write, or {problem, field}.
function formFields(kind, draft) {
  switch (kind) {
    case "window": {
      const start = readClock($("lock-window-from").value, false);
      if (start === null) return { problem: CLOCK_PROBLEM, field: $("lock-window-from") };
      const end = readClock($("lock-window-to").value, true);
      if (end === null) return { problem: CLOCK_PROBLEM, field: $("lock-window-to") };
      const days = checkedDays($("lock-window-days"));
      if (days.length === 0) return { problem: "Choose at least one day for the time window." };
      const inside = $("lock-window-mode").value === "inside";
      return { fields: { window: windowText({ inside: inside, start: start, end: end % 1440, days: days }) } };
    }
    case "schedule": {
      const lead = wholeNumber("lock-lead", 0, 1440, "The minutes before each period");
      return lead.problem ? lead : { fields: { lock: scheduleLockText(lead.value) } };
    }
    case "delay": {
      const unit = $("lock-delay-unit").value;
      const amount = wholeNumber("lock-delay-amount", 1, LONGEST_WAIT[unit], "The wait");
      if (amount.problem) return amount;
      const text = delayLockText(amount.value, unit, $("lock-delay-off").checked);
      // The countdown's state is the agent's; the page keeps what it last had.
      const kept = String(draft.lock).startsWith("delay") ? String(draft.lock).split(",").slice(4, 11) : [];
      return { fields: { lock: kept.length === 7 ? text.split(",").slice(0, 4).concat(kept).join(",") : text } };
    }
    case "password": {
      const password = $("lock-password").value;
      if (!password && lockOf(state.selected).hasPassword) return { fields: { password: "" } };
      if (!password) return { problem: "Write the password that will unlock the block.", field: $("lock-password") };
      if (/[\\'"]/.test(password)) return { problem: PASSWORD_PROBLEM, field: $("lock-password") };
      return { fields: { password: password } };
    }
    case "randomText": {
      const length = wholeNumber("lock-random-length", 1, LONGEST_TEXT, "The length of the random text");
      return length.problem ? length : { fields: { randomTextLength: String(length.value) } };
    }
  }
  return { fields: {} };
}

// What a locked block refuses of `fields`, or "".
function lockedRefusal(name, fields) {
  if (!isHeld(name)) return "";
  const saved = state.saved;
  const refused = quoted(displayName(name)) + " is locked, so ";
  if (fields.lock !== undefined && lockKind(fields.lock) === lockKind(saved.lock)) {
    if (lockKind(saved.lock) === "schedule" && scheduleLead(fields.lock) < scheduleLead(saved.lock)) return refused + "its lock can\u2019t start later.";
    if (lockKind(saved.lock) === "delay") {
      const before = readDelayLock(saved.lock);
      const after = readDelayLock(fields.lock);
      if (countdownSeconds(after.amount, after.unit) < countdownSeconds(before.amount, before.unit)) return refused + "its delay can\u2019t be shortened.";
    }
  }
  // The shortest text the agent takes, its length read as its stop reads it; null where any may be set.
  const shortest = lockOf(name).shortestRandomText;
  if (fields.randomTextLength !== undefined && Number.isInteger(shortest) && Number(fields.randomTextLength) < shortest) {
    return refused + "its random text can\u2019t get shorter.";
  }
  return "";
}

// Why the lock as the form has it can't be saved, or "".
export function lockProblem() {
  const draft = state.draft;
  if (!draft) return "";
  const kind = lockKind(draft.lock);
  if (!["window", "schedule", "delay", "password", "randomText"].includes(kind)) return "";
  const read = formFields(kind, draft);
  return read.problem || lockedRefusal(state.selected, read.fields || {});
}

export function changeLock(event) {
  const draft = state.draft;
  if (!draft) return;
  const name = state.selected;
  const source = event ? event.target : null;
  if (source === $("lock-unblock") || source === $("restart-unblock")) {
    const field = source === $("lock-unblock") ? "lockUnblock" : "restartUnblock";
    change((edited) => (edited[field] = source.checked ? "true" : "false"));
    return;
  }
  const kind = $("lock-kind").value;
  if (kind !== lockKind(draft.lock)) {
    for (const id of CONTROLS) $(id).removeAttribute("aria-invalid");
    say("lock-message", "");
    change((edited) => (edited.lock = freshLock(kind)));
    return;
  }
  const read = formFields(kind, draft);
  if (read.problem) return say("lock-message", read.problem, read.field || source);
  const refusal = lockedRefusal(name, read.fields);
  if (refusal) return say("lock-message", refusal, source);
  say("lock-message", "", source);
  const locked = isHeld(name);
  change((edited) => {
    Object.assign(edited, read.fields);
    if (read.fields.randomTextLength !== undefined && !locked) {
      edited.break = withRandomTextLength(edited.break, edited.randomTextLength);
      for (const entry of edited.schedule) entry.break = withRandomTextLength(entry.break, edited.randomTextLength);
    }
  });
}

export function wireLock() {
  for (const id of CONTROLS) $(id).addEventListener("change", changeLock);
  $("lock-window-days").addEventListener("change", changeLock);
  $("lock-countdown").addEventListener("click", startCountdown);
}
