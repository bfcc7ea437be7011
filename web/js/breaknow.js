// A break asked for from the page, as the command line's break options ask for one: a delay break
// (a wait, then the break) or a random-text break (the break once a random text is typed), and its
// end.
import { $, h, quoted, status } from "./dom.js";
import { displayName, state } from "./model.js";
import { dateTimeSecondsText } from "./times.js";
import { breakKind, readBreak } from "./blocktext.js";
import { openDialog } from "./dialogs.js";
import { operate } from "./operations.js";

const KINDS = ["delay", "randomText"];
const LETTERS = "abcdefghjkmnpqrstuvwxyz23456789";

// Whether a period holds `now` as the break operations read it: it starts today and has begun,
// and its end (today, midnight when 00:00) is ahead.
function holdsNow(entry, now) {
  const [day, hour, minute] = String(entry.startTime).split(",").map(Number);
  const [, endHour, endMinute] = String(entry.endTime).split(",").map(Number);
  const today = new Date(now);
  if (day !== today.getDay()) return false;
  const start = new Date(today.getFullYear(), today.getMonth(), today.getDate(), hour, minute).getTime();
  const end = endHour === 0 && endMinute === 0
    ? new Date(today.getFullYear(), today.getMonth(), today.getDate() + 1).getTime()
    : new Date(today.getFullYear(), today.getMonth(), today.getDate(), endHour, endMinute).getTime();
  return start <= now && now < end;
}

// The break record the operations would act on now; null when there is none.
export function breakRecordNow(block, now = Date.now()) {
  if (block.type === "continuous") return KINDS.includes(breakKind(block.break)) ? block.break : null;
  const entry = block.schedule.find((item) => holdsNow(item, now) && KINDS.includes(breakKind(item.break)));
  return entry ? entry.break : null;
}

export function renderBreakNow() {
  const name = state.selected;
  const panel = $("break-now");
  if (!name || !state.settings.blocks[name]) return;
  const block = state.settings.blocks[name];
  const record = block.enabled === "true" ? breakRecordNow(block) : null;
  const rule = record ? readBreak(record) : null;
  panel.hidden = !rule;
  if (!rule) return;
  const now = Date.now();
  const running = rule.running && rule.end !== null && rule.end > now;
  let words = "";
  if (running && rule.kind === "delay" && rule.end - rule.minutes * 60000 > now) words = "Waiting: the break begins at " + dateTimeSecondsText(rule.end - rule.minutes * 60000) + ".";
  else if (running) words = "A break runs until " + dateTimeSecondsText(rule.end) + ".";
  else words = rule.kind === "delay" ? "No break runs. A break of " + rule.minutes + " minutes comes after the wait." : "No break runs.";
  $("break-state").textContent = words;
  $("break-start").textContent = rule.kind === "delay" ? (running ? "Wait again" : "Ask for a break") : "Take a break now\u2026";
  $("break-start").dataset.kind = rule.kind;
  $("break-stop").hidden = !running;
}

function randomText(length) {
  const values = new Uint32Array(length);
  crypto.getRandomValues(values);
  return Array.from(values, (value) => LETTERS[value % LETTERS.length]).join("");
}

// The random text shown is typed out before the break is asked for.
async function typedRandomText(length, shown) {
  const text = randomText(length);
  const input = h("input", { type: "text", id: "break-typed", autocomplete: "off", spellcheck: "false", "aria-label": "The text, typed" });
  // Typed, not pasted.
  input.addEventListener("paste", (event) => event.preventDefault());
  input.addEventListener("drop", (event) => event.preventDefault());
  return openDialog({
    title: "A break from " + shown,
    content: [h("p", {}, "Type this text to take the break:"), h("p", { className: "random-text", id: "break-random-shown" }, text), input],
    confirmLabel: "Take the break",
    act: async () => (input.value === text ? "" : "The text typed is not the one shown."),
  });
}

export async function startBreak() {
  const name = state.selected;
  const block = name && state.settings.blocks[name];
  if (!block) return;
  const record = breakRecordNow(block);
  if (!record) return;
  const shown = quoted(displayName(name));
  const kind = breakKind(record);
  if (kind === "randomText") {
    const length = Number(String(record).split(",")[1]) || Number(block.randomTextLength) || 30;
    if (!(await typedRandomText(Math.min(Math.max(length, 1), 5000), shown))) return;
  }
  const problem = await operate(kind === "delay" ? "StartDelayBreak" : "StartRandomTextBreak", { name: name }, "the break");
  status(problem || (kind === "delay" ? "The wait for a break from " + shown + " runs." : "A break from " + shown + " runs."));
}

export async function stopBreak() {
  const name = state.selected;
  const block = name && state.settings.blocks[name];
  if (!block) return;
  const record = breakRecordNow(block);
  if (!record) return;
  const stop = breakKind(record) === "delay" ? "StopDelayBreak" : "StopRandomTextBreak";
  const problem = await operate(stop, { name: name }, "the end of the break");
  status(problem || "The break from " + quoted(displayName(name)) + " is over.");
}

export function wireBreakNow() {
  $("break-start").addEventListener("click", startBreak);
  $("break-stop").addEventListener("click", stopBreak);
}
