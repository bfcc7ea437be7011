// A block's schedule: the periods it runs in, each kept as entries of one day.
import { $, h, say } from "./dom.js";
import { checkedDays, renderDayBoxes } from "./days.js";
import { change, notify, state } from "./model.js";
import { breakSummary, scheduleText } from "./texts.js";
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
// of a period not yet added: the ticks stay.
export function renderDays() {
  const boxes = $("schedule-days");
  renderDayBoxes(boxes, checkedDays(boxes), false);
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
