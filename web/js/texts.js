// How settings read on the page.
import { state, timedEnd } from "./model.js";
import { dateTimeText } from "./times.js";

export function lockText(lock) {
  if (!lock || lock === "none") return "Not locked";
  if (lock === "password") return "Password";
  if (lock === "spassword") return "Settings password";
  if (lock === "randomText") return "Random text";
  if (lock === "restart") return "Until a restart";
  if (lock === "window") return "Time window";
  if (lock.startsWith("schedule")) return "While scheduled";
  if (lock.startsWith("delay")) return "Delay";
  if (lock.split(",").length >= 5) {
    const [year, month, day, hour, minute] = lock.split(",").map(Number);
    return "Until " + dateTimeText(new Date(year, month - 1, day, hour, minute).getTime());
  }
  return lock;
}

export function durationText(seconds) {
  const sign = seconds < 0 ? "\u2212" : "";
  const minutes = Math.floor(Math.abs(seconds) / 60);
  if (minutes >= 60) return sign + Math.floor(minutes / 60) + " h " + (minutes % 60) + " min";
  return sign + minutes + " min";
}

function budgetKindOf(block) {
  const texts = [block.break].concat(block.schedule.map((entry) => entry.break));
  return texts.some((text) => text.startsWith("sessions,")) ? "sessions" : "time";
}

// What is left of the block's allowance, as the application last counted it; "" for none.
export function allowanceText(name, block) {
  const left = state.allowances[name];
  if (left === undefined) return "";
  const value = Number(left);
  if (!Number.isFinite(value)) return "";
  if (budgetKindOf(block) === "sessions") return value + (value === 1 ? " session" : " sessions");
  return durationText(value);
}

// How long the block's timed lock (a device block's timed period) still holds; "" for none.
export function lockLeftText(block, now = Date.now()) {
  const end = timedEnd(block, now);
  if (end === null) return "";
  return durationText(Math.ceil((end - now) / 60000) * 60);
}

export function entryText(entry) {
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
