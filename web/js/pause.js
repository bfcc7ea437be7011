// A pause of every block for a chosen time, and its end, while no block is locked and the
// preferences do not refuse every pause.
import { $, say, status } from "./dom.js";
import { blockNames, isHeld, state } from "./model.js";
import { endTimeText } from "./times.js";
import { operate } from "./operations.js";

const LONGEST = 7 * 1440;
const LOCKED = "A block is locked, so blocking can\u2019t be paused.";
// As Stillmoor Blocker refuses it, naming the option as the preferences label it.
const REFUSED = "Pausing is refused while \u201cRefuse every pause of the blocks\u201d is on, in the Preferences under Browsers.";

// The end of the pause that runs, in milliseconds; null when none runs.
export function pauseEnd(now = Date.now()) {
  const paused = state.settings ? String(state.settings.additional.paused) : "false";
  const fields = paused.split(",");
  if (fields.length < 6 || !fields.slice(0, 6).every((field) => /^[+-]?[0-9]+$/.test(field))) return null;
  const [year, month, day, hour, minute, second] = fields.slice(0, 6).map(Number);
  const end = new Date(year, month - 1, day, hour, minute, second).getTime();
  return end > now ? end : null;
}

function anyLocked() {
  return blockNames().some((name) => isHeld(name));
}

// Why no pause can be asked for now, or "": a locked block first, as Stillmoor Blocker judges it.
function pauseHeld() {
  if (anyLocked()) return LOCKED;
  // Missing, the option is "false", as Stillmoor Blocker reads it.
  const option = state.settings.settings.blockCharity;
  return typeof option === "string" && option !== "false" ? REFUSED : "";
}

export function renderPause() {
  if (!state.settings) return;
  const end = pauseEnd();
  const held = pauseHeld();
  $("pause-state").textContent = end !== null ? "Every block is paused until " + endTimeText(end) + "." : "";
  $("pause-state").hidden = end === null;
  $("resume-button").hidden = end === null;
  for (const id of ["pause-minutes", "pause-button"]) $(id).disabled = Boolean(held);
  $("pause-button").textContent = end === null ? "Pause" : "Pause anew";
  $("pause-button").title = held;
  $("pause-held").textContent = held;
  $("pause-held").hidden = !held;
}

export async function pauseBlocks(event) {
  event.preventDefault();
  const field = $("pause-minutes");
  const written = field.value.trim();
  const minutes = /^[0-9]+$/.test(written) ? Number(written) : NaN;
  if (!(minutes >= 1 && minutes <= LONGEST)) {
    return say("pause-message", "The pause must be a whole number from 1 to " + LONGEST + " minutes (a week).", field);
  }
  say("pause-message", "", field);
  const problem = await operate("PauseBlocks", { minutes: String(minutes) }, "the pause");
  if (problem) return say("pause-message", problem);
  status(pauseEnd() !== null ? "Every block is paused until " + endTimeText(pauseEnd()) + "." : "Every block is paused.");
}

export async function resumeBlocks() {
  const problem = await operate("ResumeBlocks", {}, "the end of the pause");
  if (problem) return say("pause-message", problem);
  status("Blocking goes on.");
}

export function wirePause() {
  $("pause-form").addEventListener("submit", pauseBlocks);
  $("resume-button").addEventListener("click", resumeBlocks);
}
