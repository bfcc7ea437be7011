// The text the status item's tool tip shows: the running blocks and the time their locks and
// allowances have left. Sent whenever it changes.
import { post } from "./bridge.js";
import { blockNames, displayName, isHeld, state } from "./model.js";
import { allowanceText, lockLeftText } from "./texts.js";

let lastSent = null;

export function trayText(now = Date.now()) {
  if (!state.settings) return "";
  const lines = [];
  for (const name of blockNames()) {
    const block = state.settings.blocks[name];
    if (block.enabled !== "true") continue;
    const parts = [];
    const lockLeft = lockLeftText(name, now);
    if (lockLeft) parts.push("locked for " + lockLeft);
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
