// A block's breaks and time budgets: its own, which holds while it runs all the time, and each
// scheduled period's, which holds in that period. One form edits the rule of what "For" names.
import { $, h, quoted, say } from "./dom.js";
import { DAY_NAMES, change, displayName, isHeld, onChange, state, weekStartIndex } from "./model.js";
import { breakKind, breakText, defaultRule, integerOf, moreGenerous, readBreak, withRandomTextLength } from "./blocktext.js";
import { lockedRule } from "./rules.js";
import { breakSummary, daysText, scheduleText } from "./texts.js";
import { CLOCK_PROBLEM, clockText, readClock } from "./times.js";

const GROUPS = ["break-allowance", "break-reward", "break-sessions", "break-period-fields", "break-block-period", "break-pomodoro", "break-random", "break-delay"];
const FIELDS_OF = {
  none: [],
  allowance: ["break-allowance", "break-period-fields"],
  reward: ["break-reward", "break-period-fields"],
  sessions: ["break-sessions", "break-period-fields"],
  blockPeriod: ["break-block-period"],
  pomodoro: ["break-pomodoro"],
  randomText: ["break-random"],
  delay: ["break-delay"],
  other: [],
};
const INPUTS = [
  "break-kind",
  "budget-amount",
  "budget-unit",
  "budget-period",
  "break-rolling",
  "break-weekday",
  "break-from",
  "break-earn",
  "break-per",
  "break-count",
  "break-longest",
  "break-block-minutes",
  "break-work",
  "break-rest",
  "break-random-minutes",
  "break-random-length",
  "break-delay-minutes",
  "break-wait",
  "break-wait-unit",
];

const DAY = 1440;
const WEEK = 7 * DAY;
const MONTH = 31 * DAY;
const YEAR = 365 * DAY;
const LONGEST_TEXT = 5000;

// What the user chose in "For" (or by a period's row) for the block `pickedOf`: "block", "all"
// (the block and every period), "times:<start>-<end>" (every period of those times) or
// "entry:<index>"; null until the user chooses, when the form edits where the block's breaks run.
let picked = null;
let pickedOf = null;

function minuteOfWeek(text) {
  const [day, hour, minute] = String(text).split(",").map(integerOf);
  if (day === null || hour === null || minute === null || day === undefined) return null;
  return day * DAY + hour * 60 + minute;
}

function clockOf(text) {
  const [, hour, minute] = String(text).split(",").map(Number);
  return clockText((hour || 0) * 60 + (minute || 0));
}

// How long a period lasts, in minutes.
function periodLength(entry) {
  const start = minuteOfWeek(entry.startTime);
  let end = minuteOfWeek(entry.endTime);
  if (start === null || end === null) return DAY;
  if (end <= start) end += WEEK;
  return end - start;
}

function timesKey(entry) {
  return "times:" + clockOf(entry.startTime) + "-" + clockOf(entry.endTime);
}

// The choices of "For", each with the places it writes to.
function targets(draft) {
  const all = draft.schedule.map((_, index) => index);
  const list = [{ value: "block", label: "The block, when it runs all the time", block: true, entries: [] }];
  if (draft.schedule.length === 0) return list;
  list.push({ value: "all", label: "The block and every scheduled period", block: true, entries: all });
  const groups = new Map();
  draft.schedule.forEach((entry, index) => {
    const key = timesKey(entry);
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push(index);
  });
  for (const [key, entries] of groups) {
    if (entries.length < 2) continue;
    const first = draft.schedule[entries[0]];
    const days = entries.map((index) => Number(String(draft.schedule[index].startTime).split(",")[0]));
    const until = clockOf(first.endTime) === "00:00" ? "midnight" : clockOf(first.endTime);
    list.push({ value: key, label: "Every period from " + clockOf(first.startTime) + " to " + until + ", " + daysText(days), block: false, entries: entries });
  }
  draft.schedule.forEach((entry, index) => {
    list.push({ value: "entry:" + index, label: scheduleText(entry), block: false, entries: [index] });
  });
  return list;
}

// Whether the block runs on its schedule, where each period's break holds and its own does not.
function runsOnSchedule(draft) {
  return draft.type !== "continuous";
}

function chosenTarget(draft) {
  if (pickedOf !== state.selected) {
    picked = null;
    pickedOf = state.selected;
  }
  const list = targets(draft);
  const found = list.find((choice) => choice.value === picked);
  if (found) return found;
  // The page's own choice is made anew each time: the block's breaks go where they run.
  const fallback = runsOnSchedule(draft) && list.length > 1 ? "all" : "block";
  return list.find((choice) => choice.value === fallback);
}

// Where the rules of `choice` hold none while the block runs as it is set up, why; else "".
function appliesNowhereText(name, draft, choice) {
  const shown = quoted(displayName(name));
  if (runsOnSchedule(draft) && choice.entries.length === 0) {
    if (draft.schedule.length === 0) return shown + " runs on a schedule and has no period yet, so this holds only if it runs all the time. Add a period first to give it a break.";
    return shown + " runs on a schedule, where each period\u2019s own break holds: this one holds only if it runs all the time.";
  }
  if (!runsOnSchedule(draft) && !choice.block) return shown + " runs all the time, where its own break holds: this one holds only once it runs on its schedule.";
  return "";
}

function summaries(texts) {
  return Array.from(new Set(texts.map(breakSummary))).join("; ");
}

// How the target's rules differ; where the block's own differs from its periods', which holds now.
function differText(name, draft, choice) {
  const periods = summaries(choice.entries.map((index) => draft.schedule[index].break));
  if (!choice.block || choice.entries.length === 0) return "These differ now: " + periods + ".";
  const shown = quoted(displayName(name));
  const own = breakSummary(draft.break);
  if (runsOnSchedule(draft)) {
    return (
      "These differ now. " + shown + " runs on a schedule, where each period\u2019s own break holds: " + periods + ". Its own (" + own + ") holds only if it runs all the time."
    );
  }
  return "These differ now. " + shown + " runs all the time, where its own break holds: " + own + ". Each period\u2019s (" + periods + ") holds only once it runs on its schedule.";
}

// The texts the target holds now, in its order: the block's own first.
function textsOf(draft, choice) {
  const texts = choice.block ? [draft.break] : [];
  for (const index of choice.entries) texts.push(draft.schedule[index].break);
  return texts;
}

// The longest period the rule may count in, for its bounds.
function longestPeriod(draft, choice) {
  const lengths = choice.entries.map((index) => periodLength(draft.schedule[index]));
  if (choice.block) lengths.push(DAY);
  return lengths.length ? Math.max(...lengths) : DAY;
}

// Opens the form on the rule of one period, from its row in the schedule.
export function editPeriodBreak(index) {
  pickedOf = state.selected;
  picked = "entry:" + index;
  renderBreaks();
  $("break-kind").focus();
}


// What holds the target's rules on a locked block, or "" when they may be made stricter.
function heldReason(name, choice) {
  const refused = quoted(displayName(name)) + " is locked, so ";
  if (choice.block && lockedRule(name, "break") !== null && lockedRule(name, "break") !== "breaks") {
    return refused + "its break or time budget stays as it is.";
  }
  if (choice.entries.length && lockedRule(name, "schedule") !== null && lockedRule(name, "schedule") !== "schedulePeriods") {
    return refused + "the breaks of its periods stay as they are.";
  }
  return "";
}

function setValue(id, value) {
  const field = $(id);
  if (field.getAttribute("aria-invalid") === "true") return;
  field.value = value;
}

function fillForm(rule) {
  if (!rule) return;
  const period = rule.period || "day";
  switch (rule.kind) {
    case "allowance":
      setValue("budget-amount", String(rule.amount));
      $("budget-unit").value = rule.inHours ? "h" : "m";
      break;
    case "reward":
      setValue("break-earn", String(rule.earn));
      setValue("break-per", String(rule.per));
      break;
    case "sessions":
      setValue("break-count", String(rule.count));
      setValue("break-longest", String(rule.longest));
      break;
    case "blockPeriod":
      setValue("break-block-minutes", String(rule.minutes));
      break;
    case "pomodoro":
      setValue("break-work", String(rule.work));
      setValue("break-rest", String(rule.rest));
      break;
    case "randomText":
      setValue("break-random-minutes", String(rule.minutes));
      break;
    case "delay":
      setValue("break-delay-minutes", String(rule.minutes));
      setValue("break-wait", String(rule.amount));
      $("break-wait-unit").value = ["s", "m", "h"].includes(rule.unit) ? rule.unit : "s";
      break;
  }
  if (["allowance", "reward", "sessions"].includes(rule.kind)) {
    $("budget-period").value = period;
    setValue("break-rolling", String(rule.rolling));
    $("break-weekday").value = String(rule.weekday);
    setValue("break-from", clockText(rule.hour * 60 + rule.minute));
  }
}

function renderWeekdays() {
  const select = $("break-weekday");
  if (select.options.length === 7 && select.options[0].value === String(weekStartIndex())) return;
  const first = weekStartIndex();
  select.replaceChildren(...Array.from({ length: 7 }, (_, i) => (first + i) % 7).map((day) => h("option", { value: String(day) }, DAY_NAMES[day])));
}

export function renderBreaks() {
  const name = state.selected;
  const draft = state.draft;
  if (!name || !draft) return;
  renderWeekdays();
  const choice = chosenTarget(draft);
  const list = targets(draft);
  const select = $("break-target");
  const options = list.map((item) => item.value + "\n" + item.label).join("\n");
  if (select.dataset.options !== options) {
    select.replaceChildren(...list.map((item) => h("option", { value: item.value }, item.label)));
    select.dataset.options = options;
  }
  select.value = choice.value;
  $("break-target").closest(".add").hidden = list.length < 2;

  const texts = textsOf(draft, choice);
  const rule = readBreak(texts[0]);
  const kind = rule ? rule.kind : "other";
  const differ = texts.some((text) => text !== texts[0]);
  const note = $("break-target-note");
  note.textContent = differ ? differText(name, draft, choice) + " A change here sets them all alike." : "";
  note.hidden = !differ;
  const nowhere = appliesNowhereText(name, draft, choice);
  $("break-target-applies").textContent = nowhere;
  $("break-target-applies").hidden = !nowhere;

  $("break-kind").value = kind;
  $("break-kind").querySelector("option[value=other]").hidden = kind !== "other";
  fillForm(rule);
  setValue("break-random-length", draft.randomTextLength);
  const shown = new Set(FIELDS_OF[kind]);
  for (const group of GROUPS) $(group).hidden = !shown.has(group);
  const period = $("budget-period").value;
  for (const option of $("budget-period").options) option.hidden = kind === "reward" && (option.value === "rolling" || option.value === "schedule");
  $("break-rolling-field").hidden = period !== "rolling";
  $("break-weekday-field").hidden = period !== "week";
  $("break-from-field").hidden = period !== "week" && period !== "day";
  $("budget-hint").hidden = !["allowance", "blockPeriod", "sessions", "reward"].includes(kind);

  // On a locked block a break may only go, or become stricter; what may not change at all is held.
  const locked = isHeld(name);
  const held = locked ? heldReason(name, choice) : "";
  const savedKinds = new Set(savedTexts(choice).map(breakKind));
  for (const option of $("break-kind").options) {
    option.disabled = locked && (Boolean(held) || (option.value !== "none" && !(savedKinds.size === 1 && savedKinds.has(option.value))));
  }
  for (const id of INPUTS.slice(1)) $(id).disabled = Boolean(held);
  for (const id of ["budget-unit", "budget-period", "break-rolling", "break-weekday", "break-from", "break-wait-unit", "break-random-length"]) {
    if (locked) $(id).disabled = true;
  }
  $("break-kind").disabled = Boolean(held);
  $("break-held").textContent = locked ? held || quoted(displayName(name)) + " is locked, so its breaks and budgets may only be removed or made stricter." : "";
  $("break-held").hidden = !locked;
}

// The target's texts as last saved, where the guard compares a locked block's rules.
function savedTexts(choice) {
  const saved = state.saved;
  const texts = choice.block ? [saved.break] : [];
  for (const index of choice.entries) if (saved.schedule[index]) texts.push(saved.schedule[index].break);
  return texts;
}

function wholeNumber(id, least, most, what) {
  const written = $(id).value.trim();
  const value = /^[0-9]+$/.test(written) ? Number(written) : NaN;
  if (value >= least && value <= most) return { value: value };
  return { problem: what + " must be a whole number from " + least + " to " + most + ".", field: $(id) };
}

const PERIOD_WORDS = { day: "a day", week: "a week", month: "a month", schedule: "the scheduled period", rolling: "the stretch of time", start: "a year" };

function periodMinutes(period, rolling, draft, choice) {
  if (period === "day") return DAY;
  if (period === "week") return WEEK;
  if (period === "month") return MONTH;
  if (period === "schedule") return longestPeriod(draft, choice);
  if (period === "rolling") return rolling;
  return YEAR;
}

// The period fields of the form, or why they do not read.
function formPeriod(draft, choice) {
  const period = $("budget-period").value;
  let rolling = 60;
  if (period === "rolling") {
    const read = wholeNumber("break-rolling", 1, YEAR, "The stretch of minutes");
    if (read.problem) return read;
    rolling = read.value;
  }
  let at = 0;
  if (period === "day" || period === "week") {
    at = readClock($("break-from").value, false);
    if (at === null) return { problem: CLOCK_PROBLEM, field: $("break-from") };
  }
  return {
    value: {
      period: period,
      rolling: rolling,
      weekday: Number($("break-weekday").value),
      hour: Math.floor(at / 60),
      minute: at % 60,
      length: periodMinutes(period, rolling, draft, choice),
    },
  };
}

// The rule the form describes, as {rule}, or why it describes none, as {problem, field}.
function formRule(draft, choice, kind) {
  if (kind === "none") return { rule: { kind: "none" } };
  if (kind === "other") return {};
  if (kind === "pomodoro") {
    const work = wholeNumber("break-work", 1, DAY, "The work minutes");
    if (work.problem) return work;
    const rest = wholeNumber("break-rest", 1, DAY, "The break minutes");
    if (rest.problem) return rest;
    return { rule: { kind: kind, work: work.value, rest: rest.value } };
  }
  if (kind === "blockPeriod") {
    const most = longestPeriod(draft, choice);
    const minutes = wholeNumber("break-block-minutes", 1, most, "The allowance");
    if (minutes.problem) minutes.problem = "The allowance must be a whole number from 1 to " + most + " minutes, the length of the longest time it blocks at once.";
    return minutes.problem ? minutes : { rule: { kind: kind, minutes: minutes.value } };
  }
  if (kind === "randomText") {
    const minutes = wholeNumber("break-random-minutes", 1, DAY, "The break");
    if (minutes.problem) return minutes;
    const length = wholeNumber("break-random-length", 1, LONGEST_TEXT, "The length of the random text");
    if (length.problem) return length;
    return { rule: { kind: kind, minutes: minutes.value }, length: length.value };
  }
  if (kind === "delay") {
    const minutes = wholeNumber("break-delay-minutes", 1, DAY, "The break");
    if (minutes.problem) return minutes;
    const unit = $("break-wait-unit").value;
    const wait = wholeNumber("break-wait", 0, unit === "h" ? 168 : unit === "m" ? WEEK : WEEK * 60, "The wait");
    if (wait.problem) return wait;
    return { rule: { kind: kind, amount: wait.value, unit: unit, minutes: minutes.value } };
  }
  const period = formPeriod(draft, choice);
  if (period.problem) return period;
  const rest = period.value;
  if (kind === "allowance") {
    const inHours = $("budget-unit").value === "h";
    const most = Math.floor(rest.length / (inHours ? 60 : 1));
    const amount = wholeNumber("budget-amount", 1, most, "The allowance");
    if (amount.problem) {
      amount.problem =
        "The allowance must be a whole number from 1 to " + most + (inHours ? " hours" : " minutes") + ", the length of " + PERIOD_WORDS[rest.period] + ".";
      return amount;
    }
    return { rule: Object.assign({ kind: kind, amount: amount.value, inHours: inHours }, rest) };
  }
  if (kind === "reward") {
    const earn = wholeNumber("break-earn", 1, DAY, "The minutes earned");
    if (earn.problem) return earn;
    const per = wholeNumber("break-per", 1, DAY, "The minutes of other use");
    if (per.problem) return per;
    return { rule: Object.assign({ kind: kind, earn: earn.value, per: per.value }, rest) };
  }
  const count = wholeNumber("break-count", 1, DAY, "The number of visits");
  if (count.problem) return count;
  const longest = wholeNumber("break-longest", 0, rest.length, "The longest visit");
  if (longest.problem) return longest;
  return { rule: Object.assign({ kind: kind, count: count.value, longest: longest.value }, rest) };
}

// What the form asks for: {rule, length} to take into the draft, {problem, field} when it can't
// be taken, {} when there is nothing to take. A kind newly chosen starts from its usual values.
function readForm(draft, choice, source) {
  const kind = $("break-kind").value;
  const shown = readBreak(textsOf(draft, choice)[0]);
  let read;
  if (!shown || shown.kind !== kind) {
    if (kind === "other") return {};
    read = { rule: defaultRule(kind, weekStartIndex()), length: integerOf(draft.randomTextLength) || 30, fresh: true };
  } else {
    read = formRule(draft, choice, kind);
  }
  if (!read.rule) return read;
  const name = state.selected;
  if (isHeld(name) && savedTexts(choice).some((saved) => moreGenerous(saved, read.rule))) {
    return { problem: quoted(displayName(name)) + " is locked, so its break or time budget can\u2019t be added or made more generous.", field: source, rule: read.rule };
  }
  return read;
}

// Whether the form shows the rule the draft holds for the target already (its first, where they
// differ): then it asks for nothing, whatever the rules of the other places it names.
function showsTheDraft(draft, choice, rule) {
  const first = textsOf(draft, choice)[0];
  const held = readBreak(first);
  const length = String(first).split(",")[1];
  return Boolean(held) && breakText(held, first, length) === breakText(rule, first, length);
}

// Why the form can't be taken into the block, or "": a field that does not read, or a rule asked
// for that the draft does not hold and a locked block refuses.
export function breaksProblem() {
  const draft = state.draft;
  if (!draft) return "";
  const choice = chosenTarget(draft);
  const read = readForm(draft, choice, null);
  if (!read.problem || (read.rule && showsTheDraft(draft, choice, read.rule))) return "";
  return read.problem;
}

// Takes the form into the draft.
export function changeBreaks(event) {
  const draft = state.draft;
  if (!draft) return;
  const source = event ? event.target : null;
  if (source === $("break-target")) {
    pickedOf = state.selected;
    picked = $("break-target").value;
    for (const id of INPUTS) $(id).removeAttribute("aria-invalid");
    say("budget-message", "");
    renderBreaks();
    return;
  }
  const choice = chosenTarget(draft);
  const read = readForm(draft, choice, source);
  if (read.problem) return say("budget-message", read.problem, read.field || source);
  if (!read.rule) return;
  if (read.fresh) for (const id of INPUTS) $(id).removeAttribute("aria-invalid");
  say("budget-message", "", source);
  const locked = isHeld(state.selected);
  change((edited) => {
    if (read.length !== undefined && !locked) edited.randomTextLength = String(read.length);
    // A locked block keeps the length its records hold; the guard takes no other.
    const length = (text) => (locked ? String(text).split(",")[1] : edited.randomTextLength);
    if (choice.block) edited.break = breakText(read.rule, edited.break, length(edited.break));
    for (const index of choice.entries) {
      const entry = edited.schedule[index];
      entry.break = breakText(read.rule, entry.break, length(entry.break));
    }
    if (!locked) {
      edited.break = withRandomTextLength(edited.break, edited.randomTextLength);
      for (const entry of edited.schedule) entry.break = withRandomTextLength(entry.break, edited.randomTextLength);
    }
  });
}

export function wireBreaks() {
  for (const id of INPUTS.concat(["break-target"])) $(id).addEventListener("change", changeBreaks);
  onChange("period", editPeriodBreak);
}
