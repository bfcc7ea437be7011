// A block's schedule: the periods it runs in, each kept as entries of one day.
import { $, h, quoted, say } from "./dom.js";
import { checkedDays, renderDayBoxes } from "./days.js";
import { change, notify, state } from "./model.js";
import { breakSummary, daysText, scheduleText } from "./texts.js";
import { CLOCK_PROBLEM, clockFieldText, clockText, readClock } from "./times.js";

const WEEK = 7 * 1440;

// The entries for one period on `day` from `start` to `end` (minutes of the day, `end` 1440 for
// the midnight that ends the day): a period that runs past midnight becomes one entry until
// midnight and one from it; an end at midnight is written as day, 0, 0 of the following day
// (day 0 after Saturday).
export function scheduleEntriesFor(day, start, end, budget) {
  const next = (day + 1) % 7;
  const at = (d, minutes) => d + "," + Math.floor(minutes / 60) + "," + (minutes % 60);
  if (end === 0 || end === 1440) return [{ startTime: at(day, start), endTime: at(next, 0), break: budget }];
  if (end > start) return [{ startTime: at(day, start), endTime: at(day, end), break: budget }];
  return [
    { startTime: at(day, start), endTime: at(next, 0), break: budget },
    { startTime: at(next, 0), endTime: at(next, end), break: budget },
  ];
}

function minuteOfWeek(text) {
  const [day, hour, minute] = String(text).split(",").map(Number);
  if (![day, hour, minute].every(Number.isInteger)) return null;
  return day * 1440 + hour * 60 + minute;
}

// The entry's span in minutes of the week, its end past the week's when it runs into Sunday.
function span(entry) {
  const start = minuteOfWeek(entry.startTime);
  let end = minuteOfWeek(entry.endTime);
  if (start === null || end === null) return null;
  if (end <= start) end += WEEK;
  return { start: start, end: end };
}

function overlaps(a, b) {
  return [-WEEK, 0, WEEK].some((shift) => a.start < b.end + shift && b.start + shift < a.end);
}

export function numberedSchedule(entries) {
  const key = (entry) => minuteOfWeek(entry.startTime) ?? 0;
  return entries
    .slice()
    .sort((a, b) => key(a) - key(b))
    .map((entry, index) => ({ id: String(index), startTime: entry.startTime, endTime: entry.endTime, break: entry.break }));
}

// Why the entries `added` can't join `existing`, or "".
function clashOf(added, existing) {
  for (const entry of added) {
    const mine = span(entry);
    for (const other of existing) {
      const theirs = span(other);
      if (!mine || !theirs) continue;
      if (mine.start === theirs.start && mine.end === theirs.end) return scheduleText(other) + " is in the schedule already.";
      if (overlaps(mine, theirs)) return "This period overlaps " + scheduleText(other) + ", which is in the schedule already.";
    }
  }
  return "";
}

// Drawn again with every document the agent sends, which may come while the user ticks the days
// of a period not yet added: the ticks stay. A block opens with none ticked (`resetScheduleForm`).
export function renderDays() {
  renderDayBoxes($("schedule-days"), [], false);
}

// The form for a new period as a block opens with it: no day ticked, the usual hours.
export function resetScheduleForm() {
  renderDayBoxes($("schedule-days"), [], false, true);
  for (const [id, endOfDay] of [["schedule-start", false], ["schedule-end", true]]) {
    const field = $(id);
    field.value = clockFieldText(readClock(field.defaultValue, endOfDay));
    field.removeAttribute("aria-invalid");
  }
}

// Whether the draft's schedule holds each of `entries`.
function inSchedule(entries) {
  const spans = state.draft.schedule.map(span).filter(Boolean);
  return entries.every((entry) => {
    const mine = span(entry);
    return mine !== null && spans.some((other) => other.start === mine.start && other.end === mine.end);
  });
}

// What the form for a new period holds that is not in the schedule, as [{words, advice}]: days
// ticked for a period not added, or times other than a block opens with that no period has. A
// period added leaves the form as it was, ready for the same days at other times.
export function untakenPeriod() {
  const startField = $("schedule-start");
  const endField = $("schedule-end");
  if (!$("schedule-add").checkVisibility() || startField.disabled) return [];
  const start = readClock(startField.value, false);
  const end = readClock(endField.value, true);
  const added = (day) => start !== null && end !== null && start !== end && inSchedule(scheduleEntriesFor(day, start, end, "none"));
  const days = checkedDays($("schedule-days"));
  if (days.length > 0) {
    if (days.every(added)) return [];
    const period = daysText(days) + ", " + startField.value.trim() + " to " + endField.value.trim();
    return [{ words: "The schedule\u2019s form holds " + quoted(period), advice: "add the period or untick the days" }];
  }
  const usualStart = readClock(startField.defaultValue, false);
  const usualEnd = readClock(endField.defaultValue, true);
  if ((start === usualStart && end === usualEnd) || [0, 1, 2, 3, 4, 5, 6].some(added)) return [];
  const [field, name, usual] = start !== usualStart ? [startField, "From", usualStart] : [endField, "to", usualEnd];
  return [
    {
      words: "The schedule\u2019s " + quoted(name) + " field holds " + quoted(field.value),
      advice: "add the period or set the field back to " + clockFieldText(usual),
    },
  ];
}

export function renderSchedule(locked) {
  const draft = state.draft;
  const entries = draft.schedule.map((entry, index) =>
    h(
      "li",
      {},
      h("span", {}, scheduleText(entry)),
      h("small", { className: "period-break" }, breakSummary(entry.break)),
      h(
        "button",
        { type: "button", className: "period-break-edit", "data-shown-by": "showEditBreakSchedule", "aria-label": "Break of " + scheduleText(entry), onclick: () => notify("period", index) },
        "Break\u2026"
      ),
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
  $("schedule-hint").hidden = draft.type !== "scheduled";
  for (const control of $("schedule-add").elements) control.disabled = locked;
}

// A time field rewritten in the page's one form once it reads as a time.
export function tidyClockField(field, endOfDay) {
  const minutes = readClock(field.value, endOfDay);
  if (minutes !== null) field.value = clockFieldText(minutes);
}

export function addSchedule(event) {
  event.preventDefault();
  const days = checkedDays($("schedule-days"));
  const startField = $("schedule-start");
  const endField = $("schedule-end");
  const start = readClock(startField.value, false);
  const end = readClock(endField.value, true);
  if (days.length === 0) return say("schedule-message", "Choose at least one day.");
  if (start === null) return say("schedule-message", CLOCK_PROBLEM, startField);
  if (end === null) return say("schedule-message", CLOCK_PROBLEM, endField);
  tidyClockField(startField, false);
  tidyClockField(endField, true);
  if (start === end) return say("schedule-message", "The period must end at another time than it starts.", endField);
  const added = [];
  for (const day of days) added.push(...scheduleEntriesFor(day, start, end, "none"));
  // A new period takes the break of the periods it shares its times with, if any.
  for (const entry of added) {
    const times = (text) => String(text).split(",").slice(1).join(",");
    const twin = state.draft.schedule.find((other) => times(other.startTime) === times(entry.startTime) && times(other.endTime) === times(entry.endTime));
    if (twin) entry.break = twin.break;
  }
  const clash = clashOf(added, state.draft.schedule);
  if (clash) return say("schedule-message", clash);
  say("schedule-message", "");
  change((draft) => {
    draft.schedule = numberedSchedule(draft.schedule.concat(added));
  });
}
