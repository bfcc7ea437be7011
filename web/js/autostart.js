// When a block starts by itself: never, at login, once at a date (locked until then, if chosen),
// every week at a time on chosen days, or at the start of each of its scheduled periods.
import { $, quoted, say, two } from "./dom.js";
import { change, displayName, lockOf, state } from "./model.js";
import { autostartText, readAutostart } from "./blocktext.js";
import { lockedRule } from "./rules.js";
import { checkedDays, renderDayBoxes } from "./days.js";
import { daysText } from "./texts.js";
import { CLOCK_PROBLEM, clockText, dateTimeText, readClock } from "./times.js";

const CONTROLS = ["autostart-kind", "autostart-day", "autostart-time", "autostart-locks", "autostart-at"];

function setValue(id, value) {
  const field = $(id);
  if (field.getAttribute("aria-invalid") === "true" || document.activeElement === field) return;
  field.value = value;
}

function dayText(time) {
  const date = new Date(time);
  return date.getFullYear() + "-" + two(date.getMonth() + 1) + "-" + two(date.getDate());
}

// Tomorrow at 09:00, where a date is first chosen.
function tomorrowMorning() {
  const date = new Date();
  date.setDate(date.getDate() + 1);
  date.setHours(9, 0, 0, 0);
  return date.getTime();
}

// In words, what the rule does.
export function autostartSummary(rule, scheduled) {
  switch (rule.kind) {
    case "none":
      return "It starts only when you start it.";
    case "login":
      return "Starts by itself whenever you log in.";
    case "date":
      return "Starts by itself on " + dateTimeText(rule.time) + (rule.locks ? ", and counts as locked until then." : ".");
    case "weekly":
      return rule.days.length ? "Starts by itself " + daysText(rule.days) + " at " + clockText(rule.at) + "." : "Starts on no day: choose one.";
    case "schedule":
      return scheduled ? "Starts by itself at the start of each scheduled period." : "Starts by itself at the start of each scheduled period, once it runs on a schedule.";
  }
  return "Kept as it is: " + rule.text;
}

// A dated start that locks the block while it is ahead stays as it is on a locked block: moved
// sooner, it would come at once and free the block. The date of a dated autostart that holds the
// block `name` until then, as Stillmoor Blocker reads it; null when none does.
function pendingLockingDate(name) {
  const date = lockOf(name).autostart;
  return typeof date === "number" ? date : null;
}

function movedReason(name) {
  return quoted(displayName(name)) + " is locked, so its autostart can\u2019t be removed or moved.";
}

function heldReason(name) {
  const rule = lockedRule(name, "autostart");
  if (rule === null) return "";
  const refused = quoted(displayName(name)) + " is locked, so ";
  if (rule !== "lockingAutostart") return refused + "how it starts by itself stays as it is.";
  return pendingLockingDate(name) !== null ? movedReason(name) : "";
}

export function renderAutostart() {
  const name = state.selected;
  const draft = state.draft;
  if (!name || !draft) return;
  const rule = readAutostart(draft.autostart);
  const select = $("autostart-kind");
  select.value = rule.kind;
  select.querySelector("option[value=other]").hidden = rule.kind !== "other";
  $("autostart-date").hidden = rule.kind !== "date";
  $("autostart-weekly").hidden = rule.kind !== "weekly";
  if (rule.kind === "date") {
    setValue("autostart-day", dayText(rule.time));
    setValue("autostart-time", clockText(new Date(rule.time).getHours() * 60 + new Date(rule.time).getMinutes()));
    $("autostart-locks").checked = rule.locks;
  }
  if (rule.kind === "weekly") setValue("autostart-at", clockText(rule.at));
  const held = heldReason(name);
  renderDayBoxes($("autostart-days"), rule.kind === "weekly" ? rule.days : [], Boolean(held));
  for (const id of CONTROLS) $(id).disabled = Boolean(held);
  $("autostart-summary").textContent = autostartSummary(rule, draft.type === "scheduled");
  $("autostart-held").textContent = held;
  $("autostart-held").hidden = !held;
}

// The rule the form describes: {rule} or {problem, field}.
function formRule(kind) {
  if (kind === "date") {
    const day = /^([0-9]{4})-([0-9]{2})-([0-9]{2})$/.exec($("autostart-day").value);
    if (!day) return { problem: "Choose the day it starts.", field: $("autostart-day") };
    const at = readClock($("autostart-time").value, false);
    if (at === null) return { problem: CLOCK_PROBLEM, field: $("autostart-time") };
    const time = new Date(Number(day[1]), Number(day[2]) - 1, Number(day[3]), Math.floor(at / 60), at % 60).getTime();
    if (time <= Date.now()) return { problem: "Choose a time still to come.", field: null };
    return { rule: { kind: kind, time: time, locks: $("autostart-locks").checked } };
  }
  if (kind === "weekly") {
    const at = readClock($("autostart-at").value, false);
    if (at === null) return { problem: CLOCK_PROBLEM, field: $("autostart-at") };
    const days = checkedDays($("autostart-days"));
    if (days.length === 0) return { problem: "Choose at least one day it starts on.", field: null };
    return { rule: { kind: kind, at: at, days: days } };
  }
  return { rule: { kind: kind } };
}

export function autostartProblem() {
  const draft = state.draft;
  if (!draft) return "";
  const kind = readAutostart(draft.autostart).kind;
  if (kind !== "date" && kind !== "weekly") return "";
  const read = formRule(kind);
  // A date that came while the page stood open is the engine's to act on; only a date written
  // since counts.
  const written = CONTROLS.some((id) => $(id).getAttribute("aria-invalid") === "true");
  if (read.problem && kind === "date" && !written && read.problem.startsWith("Choose a time still")) return "";
  return read.problem || "";
}

export function changeAutostart(event) {
  const draft = state.draft;
  if (!draft) return;
  const source = event ? event.target : null;
  const kind = $("autostart-kind").value;
  const current = readAutostart(draft.autostart);
  let rule;
  if (kind !== current.kind) {
    for (const id of CONTROLS) $(id).removeAttribute("aria-invalid");
    if (kind === "date") rule = { kind: kind, time: tomorrowMorning(), locks: false };
    else if (kind === "weekly") rule = { kind: kind, at: 9 * 60, days: [1, 2, 3, 4, 5] };
    else rule = { kind: kind };
  } else {
    const read = formRule(kind);
    if (read.problem) return say("autostart-message", read.problem, read.field || source);
    rule = read.rule;
  }
  const pending = pendingLockingDate(state.selected);
  if (pending !== null && (rule.kind !== "date" || !rule.locks || rule.time !== pending)) {
    return say("autostart-message", movedReason(state.selected), source);
  }
  say("autostart-message", "", source);
  change((edited) => (edited.autostart = autostartText(rule)));
}

export function wireAutostart() {
  for (const id of CONTROLS) $(id).addEventListener("change", changeAutostart);
  $("autostart-days").addEventListener("change", changeAutostart);
}
