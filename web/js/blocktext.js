// The texts a block keeps its rules in, as the engine reads them, read into plain values and
// written back from them. Nothing here looks at the page.

// A whole number as the engine reads one: an optional sign and digits, nothing else.
export function integerOf(text) {
  return /^[+-]?[0-9]+$/.test(String(text)) ? Number(text) : null;
}

function integerOrZero(text) {
  const value = integerOf(text);
  return value === null ? 0 : value;
}

// Weekday digits: each digit 0 (Sunday) to 6 (Saturday) names a day; anything else is skipped.
export function weekdaysOf(text) {
  const days = new Set();
  for (const character of String(text)) if (/[0-6]/.test(character)) days.add(Number(character));
  return Array.from(days).sort((a, b) => a - b);
}

export function weekdayDigits(days) {
  return Array.from(new Set(days)).sort((a, b) => a - b).join("");
}

const ALL_DAYS = [0, 1, 2, 3, 4, 5, 6];

// ---------------------------------------------------------------- device blocks

// What a device block does while it runs, as the engine reads its list: the word of its last
// "frostlock:" entry where that is "logoff" or "shutdown", else "lock" (the screen).
export function deviceAction(apps) {
  let action = "lock";
  for (const entry of apps) if (String(entry).startsWith("frostlock:")) action = String(entry).slice("frostlock:".length);
  return action === "logoff" || action === "shutdown" ? action : "lock";
}

// ---------------------------------------------------------------- locks

// The kind of a `lock` text, in the engine's order.
export function lockKind(lock) {
  const text = String(lock);
  if (text === "password") return "password";
  if (text === "spassword") return "spassword";
  if (text === "randomText") return "randomText";
  if (text === "restart") return "restart";
  if (text === "window") return "window";
  if (text.startsWith("schedule")) return "schedule";
  if (text.startsWith("delay")) return "delay";
  if (text.includes(",")) return "timed";
  return "none";
}

export function scheduleLead(lock) {
  return integerOrZero(String(lock).split(",")[1]);
}

export function scheduleLockText(lead) {
  return lead ? "schedule," + lead : "schedule";
}

// A delay lock: the countdown (an amount and its unit: "m" minutes, "h" hours, anything else
// seconds, as a delay break's countdown reads them), whether the block is switched off when it is
// over, and its state: "none" (locked, not started), "delay" (counting down to `end`), any other
// word: over.
export function readDelayLock(lock) {
  const fields = String(lock).split(",");
  const end = fields.slice(5, 11).map(integerOf);
  return {
    amount: integerOrZero(fields[1]),
    unit: fields[2] === undefined ? "m" : fields[2],
    switchOff: fields[3] === "true",
    state: fields[4] === undefined ? "none" : fields[4],
    end: fields[4] === "delay" && end.length === 6 && end.every((field) => field !== null) ? localTime(end) : null,
  };
}

// The delay lock set up, its countdown not started.
export function delayLockText(amount, unit, switchOff) {
  return ["delay", amount, unit, switchOff ? "true" : "false", "none", 0, 0, 0, 0, 0, 0].join(",");
}

export function countdownSeconds(amount, unit) {
  if (unit === "m") return amount * 60;
  if (unit === "h") return amount * 3600;
  return amount;
}

// A window: locked inside it (mode "lock") or outside it (any other word; the page writes
// "unlock"), from `start` to `end` in minutes of the day (an end not after the start is on the
// next day), starting on `days`.
export function readWindow(text) {
  const parts = String(text).split("@");
  const time = (part) => {
    const [hour, minute] = String(part).split(",").map(integerOf);
    return hour === null || minute === null || hour === undefined || minute === undefined ? null : hour * 60 + minute;
  };
  return {
    inside: parts[0] === "lock",
    start: time(parts[1]),
    end: time(parts[2]),
    days: parts.length >= 4 ? weekdaysOf(parts[3]) : ALL_DAYS.slice(),
  };
}

export function windowText({ inside, start, end, days }) {
  const at = (minutes) => Math.floor(minutes / 60) + "," + (minutes % 60);
  return [inside ? "lock" : "unlock", at(start), at(end), weekdayDigits(days)].join("@");
}

// ---------------------------------------------------------------- breaks and budgets

export function breakKind(text) {
  const spec = String(text);
  if (spec.startsWith("allowance,")) return "allowance";
  if (spec.startsWith("reward,")) return "reward";
  if (spec.startsWith("randomText,")) return "randomText";
  if (spec.startsWith("delay,")) return "delay";
  if (spec.startsWith("sessions,")) return "sessions";
  if (spec === "none") return "none";
  if (spec.includes(",")) return "pomodoro";
  return "blockPeriod";
}

// The period of an allowance, a reward or a session budget. Since the block's start is any word
// the engine does not know; the page writes "start".
const PERIOD_WORDS = ["day", "week", "month", "schedule"];

function readPeriod(word, weekday, hour, minute) {
  const rolling = integerOf(word);
  let period = "start";
  if (rolling !== null && rolling >= 1) period = "rolling";
  else if (PERIOD_WORDS.includes(word)) period = word;
  return {
    period: period,
    rolling: period === "rolling" ? rolling : 60,
    weekday: integerOrZero(weekday),
    hour: integerOrZero(hour),
    minute: integerOrZero(minute),
  };
}

function periodWord(rule) {
  return rule.period === "rolling" ? String(rule.rolling) : rule.period;
}

// A break or budget text read into its fields; `kind` says which are there. Null for a text the
// page cannot read into fields (too few of them, or not numbers where numbers belong).
export function readBreak(text) {
  const spec = String(text);
  const kind = breakKind(spec);
  const fields = spec.split(",");
  switch (kind) {
    case "none":
      return { kind: kind };
    case "allowance":
      if (fields.length < 7) return null;
      return Object.assign(
        { kind: kind, amount: integerOrZero(fields[1]), inHours: fields[2] === "h" },
        readPeriod(fields[3], fields[4], fields[5], fields[6])
      );
    case "reward": {
      if (fields.length < 7) return null;
      const rule = readPeriod(fields[3], fields[4], fields[5], fields[6]);
      // A reward has no rolling period: a number there counts from the block's start.
      if (rule.period === "rolling" || rule.period === "schedule") rule.period = "start";
      return Object.assign({ kind: kind, per: integerOrZero(fields[1]), earn: integerOrZero(fields[2]) }, rule);
    }
    case "sessions":
      if (fields.length < 7) return null;
      return Object.assign(
        { kind: kind, count: integerOrZero(fields[1]), longest: integerOrZero(fields[3]) },
        readPeriod(fields[2], fields[4], fields[5], fields[6])
      );
    case "pomodoro": {
      const work = integerOf(fields[0]);
      const rest = integerOf(fields[1]);
      return work === null || rest === null ? null : { kind: kind, work: work, rest: rest };
    }
    case "blockPeriod": {
      const minutes = integerOf(spec);
      return minutes === null ? null : { kind: kind, minutes: minutes };
    }
    case "randomText":
      if (fields.length < 11) return null;
      return { kind: kind, minutes: integerOrZero(fields[2]), running: fields[4] === "break", end: stateEnd(fields) };
    case "delay":
      if (fields.length < 11) return null;
      return {
        kind: kind,
        amount: integerOrZero(fields[1]),
        unit: fields[2],
        minutes: integerOrZero(fields[3]),
        running: fields[4] === "delay",
        end: stateEnd(fields),
      };
  }
  return null;
}

function localTime([year, month, day, hour, minute, second]) {
  return new Date(year, month - 1, day, hour, minute, second).getTime();
}

function stateEnd(fields) {
  const end = fields.slice(5, 11).map(integerOrZero);
  return end.length === 6 ? localTime(end) : null;
}

const IDLE = ["none", 0, 0, 0, 0, 0, 0];

// The text of a rule read by `readBreak` (with its fields changed), keeping what `previous` holds
// beyond them: the state of a running break, and the fields of a random-text record no one reads.
// `randomTextLength` is the block's, written into a random-text record.
export function breakText(rule, previous, randomTextLength) {
  const old = String(previous || "").split(",");
  const sameKind = breakKind(previous || "") === rule.kind && old.length >= 11;
  const state = sameKind ? old.slice(4, 11) : IDLE;
  switch (rule.kind) {
    case "none":
      return "none";
    case "allowance":
      return ["allowance", rule.amount, rule.inHours ? "h" : "m", periodWord(rule), rule.weekday, rule.hour, rule.minute].join(",");
    case "reward":
      return ["reward", rule.per, rule.earn, periodWord(rule), rule.weekday, rule.hour, rule.minute].join(",");
    case "sessions":
      return ["sessions", rule.count, periodWord(rule), rule.longest, rule.weekday, rule.hour, rule.minute].join(",");
    case "pomodoro":
      return rule.work + "," + rule.rest;
    case "blockPeriod":
      return String(rule.minutes);
    case "randomText": {
      // Fields 1, 3 and 11 to 13 are the page's to fill: 1 holds the length of the random text to
      // type for a break (the browser is handed the whole record in place of the block's lock),
      // the others "0". Fields it finds there are kept as they are.
      const kept = sameKind && old.length >= 14 ? old.slice(11) : ["0", "0", "0"];
      const third = sameKind ? old[3] : "0";
      return ["randomText", randomTextLength, rule.minutes, third].concat(state, kept).join(",");
    }
    case "delay":
      return ["delay", rule.amount, rule.unit, rule.minutes].concat(state).join(",");
  }
  return String(previous || "none");
}

// What a kind is when the user first chooses it.
export function defaultRule(kind, weekStart) {
  const period = { period: "day", rolling: 60, weekday: weekStart, hour: 0, minute: 0 };
  switch (kind) {
    case "allowance":
      return Object.assign({ kind: kind, amount: 30, inHours: false }, period);
    case "reward":
      return Object.assign({ kind: kind, per: 30, earn: 10 }, period);
    case "sessions":
      return Object.assign({ kind: kind, count: 3, longest: 0 }, period);
    case "pomodoro":
      return { kind: kind, work: 25, rest: 5 };
    case "blockPeriod":
      return { kind: kind, minutes: 30 };
    case "randomText":
      return { kind: kind, minutes: 10, running: false, end: null };
    case "delay":
      return { kind: kind, amount: 5, unit: "m", minutes: 5, running: false, end: null };
  }
  return { kind: "none" };
}

// ---------------------------------------------------------------- starting by itself

// "none", "login", a date ("time," year, month, day, hour, minute, whether it locks until then),
// a time on weekdays ("window," hour, minute, weekday digits) or "schedule".
export function readAutostart(text) {
  const spec = text === undefined || text === null ? "none" : String(text);
  const fields = spec.split(",");
  if (spec.startsWith("time,")) {
    const date = fields.slice(1, 6).map(integerOf);
    if (date.length < 5 || date.some((field) => field === null)) return { kind: "other", text: spec };
    return { kind: "date", time: localTime(date.concat([0])), locks: fields[6] === "true" };
  }
  if (spec.startsWith("window,")) {
    const hour = integerOf(fields[1]);
    const minute = integerOf(fields[2]);
    if (hour === null || minute === null) return { kind: "other", text: spec };
    return { kind: "weekly", at: hour * 60 + minute, days: weekdaysOf(fields[3] || "") };
  }
  if (spec.startsWith("schedule")) return { kind: "schedule" };
  if (spec.startsWith("login")) return { kind: "login" };
  if (spec === "none") return { kind: "none" };
  return { kind: "other", text: spec };
}

export function autostartText(rule) {
  switch (rule.kind) {
    case "date": {
      const date = new Date(rule.time);
      return ["time", date.getFullYear(), date.getMonth() + 1, date.getDate(), date.getHours(), date.getMinutes(), rule.locks ? "true" : "false"].join(",");
    }
    case "weekly":
      return ["window", Math.floor(rule.at / 60), rule.at % 60, weekdayDigits(rule.days)].join(",");
    case "schedule":
    case "login":
    case "none":
      return rule.kind;
  }
  return rule.text;
}

// A random-text break record whose field 1, the length of the text typed for the break, follows
// the block's `randomTextLength`; any other text comes back as it is.
export function withRandomTextLength(text, length) {
  const fields = String(text).split(",");
  if (breakKind(text) !== "randomText" || fields.length < 11) return text;
  fields[1] = String(length);
  return fields.join(",");
}

function budgetSecondsOf(rule) {
  return rule.amount * (rule.inHours ? 3600 : 60);
}

function samePeriod(a, b) {
  return a.period === b.period && (a.period !== "rolling" || a.rolling === b.rolling) && a.weekday === b.weekday && a.hour === b.hour && a.minute === b.minute;
}

// The same period, or a longer stretch of minutes, over which the same use counts.
function periodNotShorter(before, after) {
  if (before.period === "rolling" && after.period === "rolling") return after.rolling >= before.rolling;
  return samePeriod(before, after);
}

// Whether `rule` would let more through than the break or budget `before`: another kind (but
// none), more time, fewer restrictions. What a locked block may not take.
export function moreGenerous(before, rule) {
  if (rule.kind === "none") return false;
  const old = readBreak(before);
  if (!old || old.kind !== rule.kind) return true;
  switch (rule.kind) {
    case "allowance":
      return budgetSecondsOf(rule) > budgetSecondsOf(old) || !periodNotShorter(old, rule);
    case "reward":
      return rule.earn > old.earn || rule.per < old.per || !samePeriod(old, rule);
    case "sessions": {
      const looser = old.longest > 0 && (rule.longest <= 0 || rule.longest > old.longest);
      return rule.count > old.count || looser || !periodNotShorter(old, rule);
    }
    case "pomodoro":
      return rule.work < old.work || rule.rest > old.rest;
    case "blockPeriod":
      return rule.minutes > old.minutes;
    case "randomText":
      return rule.minutes > old.minutes;
    case "delay":
      return countdownSeconds(rule.amount, rule.unit) < countdownSeconds(old.amount, old.unit) || rule.minutes > old.minutes;
  }
  return true;
}
