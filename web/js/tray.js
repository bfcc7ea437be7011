// The text the status item's tool tip shows: the running blocks, when their locks end and what
// their allowances have left. Sent whenever it changes.
import { post } from "./bridge.js";
import { blockNames, displayName, heldUntil, isHeld, lockOf, state } from "./model.js";
import { allowanceText } from "./texts.js";
import { endTimeText } from "./times.js";

let lastSent = null;

export function trayText() {
  if (!state.settings) return "";
  const lines = [];
  for (const name of blockNames()) {
    const block = state.settings.blocks[name];
    if (block.enabled !== "true") continue;
    const parts = [];
    const end = heldUntil(name);
    const reading = lockOf(name);
    // Held by its autostart alone, it can be stopped: said apart from the locks that keep it running.
    const byAutostart = reading.held && reading.lockHeld === false && typeof reading.autostart === "number";
    if (byAutostart) parts.push("locked by its autostart until " + endTimeText(reading.autostart));
    else if (end !== null) parts.push("locked until " + endTimeText(end));
    else if (isHeld(name)) parts.push("locked");
    const allowance = allowanceText(name, block);
    if (allowance) parts.push(allowance + " of allowance left");
    lines.push(displayName(name) + (parts.length ? ": " + parts.join(", ") : ": running"));
  }
  return "Stillmoor Blocker\n" + (lines.length ? lines.join("\n") : "No block is running.");
}

export function updateTrayText() {
  const text = trayText();
  if (!text || text === lastSent) return;
  lastSent = text;
  post("GetTrayText", { data: text });
}
