// The block list's "Runs" column: how each block runs and when it starts by itself, as much as the
// page's own options show.
import { DAY_NAMES, isDeviceBlock, shows, stampTime, state, weekStartIndex } from "./model.js";
import { clockText, dateTimeText } from "./times.js";
import { scheduleText } from "./texts.js";

function daysText(digits) {
  const days = new Set(Array.from(String(digits)).filter((c) => c >= "0" && c <= "6").map(Number));
  if (days.size === 7) return "every day";
  const first = weekStartIndex();
  const ordered = [0, 1, 2, 3, 4, 5, 6].map((i) => (first + i) % 7).filter((day) => days.has(day));
  return "every " + ordered.map((day) => DAY_NAMES[day]).join(", ");
}

// When the block starts by itself, in words; "" when it does not.
function autostartText(autostart) {
  const text = typeof autostart === "string" ? autostart : "none";
  if (text === "login") return "Starts by itself at login";
  if (text.startsWith("schedule")) return "Starts by itself as each period of its schedule begins";
  const fields = text.split(",");
  if (text.startsWith("time,") && fields.length >= 7) {
    const date = stampTime(fields.slice(1, 6).join(","));
    if (date === null) return "";
    return "Starts by itself on " + dateTimeText(date) + (fields[6] === "true" ? ", locked until then" : "");
  }
  if (text.startsWith("window,") && fields.length >= 4) {
    const [hour, minute] = [Number(fields[1]), Number(fields[2])];
    if (!Number.isInteger(hour) || !Number.isInteger(minute)) return "";
    const days = daysText(fields[3]);
    if (days === "every ") return "";
    return "Starts by itself " + days + " at " + clockText(hour * 60 + minute);
  }
  return "";
}

// Whether the block `name`, not on a schedule, runs only for the time it is started for: a device
// block starts only for a set time, whose end switches it off unless it is set to run on. One taken
// off its schedule while it runs has no such time, and runs until it is stopped.
export function runsForItsTime(name, block) {
  const timed = block.enabled !== "true" || String(block.timer).includes(",");
  return isDeviceBlock(name) && block.type === "continuous" && block.lockUnblock === "true" && timed;
}

function unscheduledText(name, block) {
  return runsForItsTime(name, block) ? "For the time it is started for" : "All the time";
}

// The lines of the block list's "Runs" column for the block `name`.
export function runsLines(name, block) {
  const scheduled = block.type !== "continuous";
  const periods = block.schedule.length;
  const lines = [scheduled ? (periods ? "On a schedule (" + periods + ")" : "On a schedule, with no periods yet") : unscheduledText(name, block)];
  if (scheduled && state.settings.additional.scheduleShowAll === "true") lines.push(...block.schedule.map(scheduleText));
  const autostart = shows("showAutostart") ? autostartText(block.autostart) : "";
  if (autostart) lines.push(autostart);
  return lines;
}
