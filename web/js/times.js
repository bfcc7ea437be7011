// Times of day as the page writes and reads them: one 24-hour form, "HH:MM", in the fields and in
// the lists alike.
import { two } from "./dom.js";

// The minutes since midnight a time field holds: "22:00", "2200", "22", "9", "9:30", "930" or
// "9.30"; null when it holds no time. With `endOfDay`, "24:00" is the midnight that ends the day
// (1440).
export function readClock(text, endOfDay) {
  const match = /^([0-9]{1,2})(?:[:.]?([0-9]{2}))?$/.exec(String(text).trim());
  if (!match) return null;
  const hour = Number(match[1]);
  const minute = match[2] === undefined ? 0 : Number(match[2]);
  if (minute > 59) return null;
  if (hour === 24 && minute === 0 && endOfDay) return 1440;
  if (hour > 23) return null;
  return hour * 60 + minute;
}

export function clockText(minutes) {
  return two(Math.floor(minutes / 60) % 24) + ":" + two(minutes % 60);
}

export const CLOCK_PROBLEM = "Write the time as hours and minutes on the 24-hour clock, such as 09:30 or 2200.";
