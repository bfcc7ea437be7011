// How settings read on the page.
import { quoted } from "./dom.js";
import { DAY_NAMES, blockNames, displayName, heldUntil, lockOf, lockedUntil, state, stampTime } from "./model.js";
import { lockKind, readBreak, readDelayLock, readWindow, scheduleLead } from "./blocktext.js";
import { clockText, dateTimeText, endTimeText } from "./times.js";

// What a block's lock is, in a few words; with the block, what its window or delay holds now.
export function lockText(lock, block) {
  const kind = lockKind(lock || "none");
  switch (kind) {
    case "none":
      return "Not locked";
    case "password":
      return "Password";
    case "spassword":
      return "Settings password";
    case "randomText":
      return "Random text";
    case "restart":
      return "Until a restart";
    case "window":
      return block ? windowLockText(block.window) : "Time window";
    case "schedule": {
      const lead = scheduleLead(lock);
      return lead > 0 ? "While scheduled, from " + minutesText(lead) + " before" : "While scheduled";
    }
    case "delay":
      return delayLockSummary(lock);
  }
  const end = stampTime(lock);
  return end === null ? lock : "Until " + endTimeText(end);
}

export function minutesText(minutes) {
  if (minutes % 1440 === 0 && minutes >= 1440) return plural(minutes / 1440, "day");
  if (minutes % 60 === 0 && minutes >= 60) return plural(minutes / 60, "hour");
  return plural(minutes, "minute");
}

export function plural(count, noun) {
  return count + " " + noun + (count === 1 ? "" : "s");
}

const UNIT_NOUNS = { s: "second", m: "minute", h: "hour" };

export function countdownText(amount, unit) {
  return plural(amount, UNIT_NOUNS[unit] || "second");
}

function delayLockSummary(lock) {
  const delay = readDelayLock(lock);
  const wait = countdownText(delay.amount, delay.unit);
  if (delay.state === "none") return "Delay of " + wait + ", not started";
  if (delay.state === "delay") return delay.end === null ? "Delay counting down" : "Delay, unlocks at " + endTimeText(delay.end);
  return "Delay of " + wait + ", over";
}

// "Mondays to Fridays", "every day", "Sundays, Mondays and Tuesdays".
export function daysText(days) {
  const sorted = Array.from(new Set(days)).sort((a, b) => a - b);
  if (sorted.length === 7) return "every day";
  if (sorted.length === 0) return "no day";
  if (sorted.join("") === "12345") return "Mondays to Fridays";
  if (sorted.join("") === "06") return "weekends";
  const names = sorted.map((day) => DAY_NAMES[day] + "s");
  return names.length === 1 ? names[0] : names.slice(0, -1).join(", ") + " and " + names[names.length - 1];
}

// The hours and days of a time window ("9:00 AM\u20135:00 PM, Mondays to Fridays"); null when it
// does not read.
function windowSpan(window) {
  if (window.start === null || window.end === null) return null;
  return clockText(window.start) + "\u2013" + clockText(window.end) + ", " + daysText(window.days);
}

// A period of a schedule: "Monday 09:00 to 17:00".
export function scheduleText(entry) {
  const start = entry.startTime.split(",").map(Number);
  const end = entry.endTime.split(",").map(Number);
  const day = DAY_NAMES[start[0]] || "Day " + start[0];
  const until = end[1] === 0 && end[2] === 0 ? "midnight" : clockText(end[1] * 60 + end[2]);
  return day + " " + clockText(start[1] * 60 + start[2]) + " to " + until;
}

export function windowLockText(text) {
  const window = readWindow(text);
  const span = windowSpan(window);
  if (span === null) return "Time window";
  return (window.inside ? "Time window " : "Outside the time window ") + span;
}

// How a lock set up in advance holds once the block starts as it is, as the words that follow
// "locked" ("with its password", "during the time window 9:00 AM\u20135:00 PM, Mondays to Fridays").
export function lockedHowText(lock, block) {
  const kind = lockKind(lock || "none");
  switch (kind) {
    case "password":
      return "with its password";
    case "spassword":
      return "with the settings password";
    case "randomText":
      return "until random text is typed";
    case "restart":
      return "until the computer restarts";
    case "window": {
      const window = readWindow(block ? block.window : "");
      const span = windowSpan(window);
      if (span === null) return "during its time window";
      return (window.inside ? "during the time window " : "outside the time window ") + span;
    }
    case "schedule": {
      const lead = scheduleLead(lock);
      return lead > 0 ? "while its schedule runs, from " + minutesText(lead) + " before each period" : "while its schedule runs";
    }
    case "delay": {
      const delay = readDelayLock(lock);
      return "until a wait of " + countdownText(delay.amount, delay.unit) + " has passed";
    }
  }
  const end = stampTime(lock);
  return end === null ? "as it is kept: " + lock : "until " + endTimeText(end);
}

// What a break or budget does, in a few words.
export function breakSummary(text) {
  const rule = readBreak(text);
  if (!rule) return "Kept as it is: " + text;
  const period = periodText(rule);
  switch (rule.kind) {
    case "none":
      return "No break";
    case "allowance":
      return (rule.inHours ? plural(rule.amount, "hour") : plural(rule.amount, "minute")) + " " + period;
    case "reward":
      return plural(rule.earn, "minute") + " earned for every " + plural(rule.per, "minute") + " of other use, " + period;
    case "sessions":
      return plural(rule.count, "visit") + " " + period + (rule.longest > 0 ? ", each up to " + plural(rule.longest, "minute") : "");
    case "blockPeriod":
      return plural(rule.minutes, "minute") + " while it blocks";
    case "pomodoro":
      return "Pomodoro: " + rule.work + " minutes of work, " + rule.rest + " of break";
    case "randomText":
      return "Break of " + plural(rule.minutes, "minute") + " after typing random text";
    case "delay":
      return "Break of " + plural(rule.minutes, "minute") + " after waiting " + countdownText(rule.amount, rule.unit);
  }
  return text;
}

function periodText(rule) {
  const at = clockText(rule.hour * 60 + rule.minute);
  switch (rule.period) {
    case "rolling":
      return "in any " + minutesText(rule.rolling);
    case "day":
      return rule.hour || rule.minute ? "a day from " + at : "a day";
    case "week":
      return "a week from " + (DAY_NAMES[rule.weekday] || "Sunday") + " " + at;
    case "month":
      return "a month";
    case "schedule":
      return "each scheduled period";
    case "start":
      return "since it started";
  }
  return "";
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

// When the lock of the block `name` ends at an end stored for it (a start's for a set time, a device
// block's period, a countdown's), in milliseconds; null where it lasts as long as a time window or
// a scheduled period, or until it is opened, or does not hold.
export function storedEnd(name, block) {
  const kind = lockKind(block.lock || "none");
  const stored = kind === "timed" || kind === "delay" || String(block.timer).includes(",");
  return stored ? heldUntil(name) : null;
}

// The time from `now` to `end` (milliseconds) as a countdown says it: "40 s", "1 min 40 s",
// "2 h 5 min", "3 days 4 h". Whole seconds rounded up, so that it says "0 s" from the end on.
export function timeLeftText(end, now) {
  const seconds = Math.max(0, Math.ceil((end - now) / 1000));
  const days = Math.floor(seconds / 86400);
  const hours = Math.floor((seconds % 86400) / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  const rest = seconds % 60;
  const then = (count, unit) => (count ? " " + count + " " + unit : "");
  if (days) return plural(days, "day") + then(hours, "h");
  if (hours) return hours + " h" + then(minutes, "min");
  if (minutes) return minutes + " min" + then(rest, "s");
  return rest + " s";
}

const OPENING_TEXTS = {
  password: "its password",
  settingsPassword: "the settings password",
  randomText: "typing random text",
  countdown: "its countdown",
  restart: "a restart",
};

export function listText(items) {
  return items.length < 2 ? items.join("") : items.slice(0, -1).join(", ") + " and " + items[items.length - 1];
}

// What the block's own lock holds and what opens it, as the words after "locked" (" until 5:00 PM",
// ": its password opens it", " until 5:00 PM; its password opens it sooner").
function ownLockWords(reading) {
  const opens = (Array.isArray(reading.opens) ? reading.opens : []).map((word) => OPENING_TEXTS[word]).filter(Boolean);
  const ends = typeof reading.until === "number";
  let words = ends ? " until " + endTimeText(reading.until) : "";
  if (opens.length) words += (ends ? "; " : ": ") + listText(opens) + " opens it" + (ends ? " sooner" : "");
  return words;
}

// The date of a locking dated autostart that holds the block beyond its own lock; null where none
// does, or its lock ends by itself no sooner.
function autostartBeyondLock(reading) {
  if (typeof reading.autostart !== "number") return null;
  const ownEnd = reading.lockHeld !== false && typeof reading.until === "number" ? reading.until : null;
  return ownEnd !== null && ownEnd >= reading.autostart ? null : reading.autostart;
}

// What holds the block `name` now and what that allows, as Stillmoor Blocker reads it ("Locked
// until 5:00 PM", "Locked: its password opens it", "Locked until 5:00 PM; its password opens it
// sooner", "Locked by its autostart until 2026-03-11 10:00 AM: it can be stopped, not weakened");
// "" when nothing holds it.
export function heldText(name, block) {
  const reading = lockOf(name);
  if (!reading.held) return "";
  const autostart = autostartBeyondLock(reading);
  if (reading.lockHeld === false && autostart !== null) {
    const running = Boolean(block) && block.enabled === "true";
    // Stopped, it stays locked all the same, and starts by itself at that date.
    if (running) return "Locked by its autostart until " + endTimeText(autostart) + ": it can be stopped, not weakened";
    return "Locked until " + endTimeText(autostart) + ", when it starts by itself";
  }
  const text = "Locked" + ownLockWords(reading);
  return autostart === null ? text : text + "; its autostart keeps it locked until " + endTimeText(autostart) + ", running or not";
}

// What holds the block `name` just started and what that allows, as sentences ("It is locked
// until 5:00 PM.", "Its autostart on 2026-03-11 10:00 AM keeps it locked until then: it can be
// stopped, not weakened."); "" when nothing holds it.
export function startedHeldText(name) {
  const reading = lockOf(name);
  if (!reading.held) return "";
  const autostart = autostartBeyondLock(reading);
  const own = reading.lockHeld !== false || autostart === null;
  const sentences = own ? ["It is locked" + ownLockWords(reading) + "."] : [];
  if (autostart !== null) {
    const allows = own ? ", running or not." : ": it can be stopped, not weakened.";
    sentences.push("Its autostart on " + endTimeText(autostart) + " keeps it locked until then" + allows);
  }
  return sentences.join(" ");
}

// The blocks held now, as the subject of a sentence that says what they keep, and until when:
// "\u201cWork\u201d is locked until 2026-03-07 5:00 PM" and "until then"; "\u201cWork\u201d (until 5:00 PM)
// and \u201cDiary\u201d are locked" and "until their locks end". The first five are named.
export function heldBlocksWords() {
  const names = blockNames().filter((name) => lockOf(name).held);
  if (names.length === 0) return { subject: "A block is locked", until: "until its lock ends" };
  const ends = names.map((name) => lockedUntil(name));
  if (names.length === 1) {
    const shown = quoted(displayName(names[0]));
    if (ends[0] === null) return { subject: shown + " is locked", until: "until its lock ends" };
    return { subject: shown + " is locked until " + endTimeText(ends[0]), until: "until then" };
  }
  const named = names.slice(0, 5).map((name, i) => quoted(displayName(name)) + (ends[i] === null ? "" : " (until " + endTimeText(ends[i]) + ")"));
  if (names.length > 5) named.push(plural(names.length - 5, "more block"));
  return { subject: listText(named) + " are locked", until: "until their locks end" };
}

// The block's lock: what holds it now, else how it is set up.
export function lockStateText(name, block) {
  return heldText(name, block) || lockText(block.lock, block);
}

// The first `shown` of `lines`, each in quotes and cut short where long, and how many more: which
// lines of a file an import left out or skipped.
export function someLinesText(lines, shown = 5) {
  const named = lines.slice(0, shown).map((line) => {
    const characters = Array.from(line);
    return "\u201c" + (characters.length > 60 ? characters.slice(0, 59).join("") + "\u2026" : line) + "\u201d";
  });
  if (lines.length > shown) named.push(lines.length - shown + " more");
  return listText(named);
}

// A file's size in the units the limits are set in: "16 MiB", "512 KiB".
export function sizeText(bytes) {
  const units = [[1024 * 1024, " MiB"], [1024, " KiB"]];
  for (const [size, unit] of units) {
    if (bytes >= size) return Math.floor((bytes / size) * 10) / 10 + unit;
  }
  return plural(bytes, "byte");
}

// What the page says of a chosen file that an import took nothing from (fileProblem's answer);
// `nothing` ends it, as "nothing was added".
export function fileProblemText(problem, nothing) {
  const file = "\u201c" + problem.file + "\u201d";
  if (problem.kind === "file-too-large") {
    const most = Number(problem.detail);
    return file + (most > 0 ? " is larger than " + sizeText(most) + ", the most an import reads: " : " is too large to import: ") + nothing + ".";
  }
  if (problem.kind === "unreadable") return file + " could not be read" + (problem.detail ? " (" + problem.detail + ")" : "") + ": " + nothing + ".";
  return file + " is not UTF-8 text: " + nothing + ".";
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
