// Times of day as the page writes and reads them: on the 24-hour clock ("21:30") or the 12-hour
// clock ("9:30 PM") as the option `show24hour` says, in the fields and the lists alike. Fields take
// either form whichever is shown.
import { two } from "./dom.js";
import { state } from "./model.js";

export function uses24HourClock() {
  return Boolean(state.settings && state.settings.settings.show24hour === "true");
}

// The minutes since midnight a time field holds: "22:00", "2200", "22", "9", "9:30", "930", "9.30",
// "9:30 pm", "9pm", "12 am"; null when it holds no time. With `endOfDay`, "24:00" and "midnight" are
// the midnight that ends the day (1440); otherwise "midnight" is the one that begins it.
export function readClock(text, endOfDay) {
  const written = String(text).trim().toLowerCase();
  if (written === "midnight") return endOfDay ? 1440 : 0;
  if (written === "noon") return 720;
  const match = /^([0-9]{1,2})(?:[:.]?([0-9]{2}))?\s*(?:(a|p)\.?\s*m?\.?)?$/.exec(written);
  if (!match) return null;
  let hour = Number(match[1]);
  const minute = match[2] === undefined ? 0 : Number(match[2]);
  if (minute > 59) return null;
  if (match[3]) {
    if (hour < 1 || hour > 12) return null;
    hour = (hour % 12) + (match[3] === "p" ? 12 : 0);
    return hour * 60 + minute;
  }
  if (hour === 24 && minute === 0 && endOfDay) return 1440;
  if (hour > 23) return null;
  return hour * 60 + minute;
}

// A time of day as the lists show it.
export function clockText(minutes) {
  const hour = Math.floor(minutes / 60) % 24;
  if (uses24HourClock()) return two(hour) + ":" + two(minutes % 60);
  return ((hour + 11) % 12) + 1 + ":" + two(minutes % 60) + (hour < 12 ? " AM" : " PM");
}

// A time as a field shows it once read; the midnight that ends the day (1440) too.
export function clockFieldText(minutes) {
  if (minutes === 1440) return uses24HourClock() ? "24:00" : "midnight";
  return clockText(minutes);
}

// A moment (milliseconds) as the page shows it: "2026-03-07 21:05" or "2026-03-07 9:05 PM".
export function dateTimeText(time) {
  const date = new Date(time);
  const day = date.getFullYear() + "-" + two(date.getMonth() + 1) + "-" + two(date.getDate());
  return day + " " + clockText(date.getHours() * 60 + date.getMinutes());
}

// The same to the second, where it may come within the minute (a countdown, a break's wait): the
// seconds go before any AM or PM.
export function dateTimeSecondsText(time) {
  const seconds = ":" + two(new Date(time).getSeconds());
  const text = dateTimeText(time);
  return uses24HourClock() ? text + seconds : text.replace(/ (AM|PM)$/, seconds + " $1");
}

// A moment at which something ends: to the second when it ends within the minute shown, so that
// the minute is not read as past while it still holds.
export function endTimeText(time) {
  const date = new Date(time);
  return date.getSeconds() === 0 && date.getMilliseconds() === 0 ? dateTimeText(time) : dateTimeSecondsText(time);
}

export const CLOCK_PROBLEM = "Write the time as hours and minutes, such as 09:30 or 2200 on the 24-hour clock, or 9:30 pm.";

// Every time field of the page (class "clock") rewritten in the form shown now, as the option
// changes; a field that holds no time keeps what was typed.
export function showClockFields() {
  for (const field of document.querySelectorAll("input.clock")) {
    field.placeholder = uses24HourClock() ? "HH:MM" : "h:mm am";
    if (field === document.activeElement) continue;
    // "24:00" can only stand in a field that takes an end.
    const minutes = readClock(field.value, false) ?? readClock(field.value, true);
    if (minutes !== null) field.value = clockFieldText(minutes);
  }
}
