// Building the page. Every text from the application, a file or the user goes in as text, never as
// markup.

export function $(id) {
  return document.getElementById(id);
}

// An element with text children as text nodes; `on*` properties become listeners.
export function h(tag, properties, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(properties || {})) {
    if (key.startsWith("on")) node.addEventListener(key.slice(2), value);
    else if (key === "className") node.className = value;
    else if (key === "dataset") Object.assign(node.dataset, value);
    else if (typeof value === "boolean") node[key] = value;
    else node.setAttribute(key, value);
  }
  for (const child of children) {
    if (child === null || child === undefined || child === false) continue;
    node.append(typeof child === "string" ? document.createTextNode(child) : child);
  }
  return node;
}

export function two(number) {
  return String(number).padStart(2, "0");
}

// A copy of a JSON value that shares nothing that can change: texts are shared, as they can't.
export function copy(value) {
  if (Array.isArray(value)) return value.map(copy);
  if (typeof value !== "object" || value === null) return value;
  const copied = {};
  for (const key of Object.keys(value)) {
    Object.defineProperty(copied, key, { value: copy(value[key]), writable: true, enumerable: true, configurable: true });
  }
  return copied;
}

// The page's turns, as messages to itself: a browser slows timers down in a tab out of sight.
const turns = new MessageChannel();
const turnsWaiting = [];
turns.port1.onmessage = () => turnsWaiting.shift()();

// Waits for the page's next turn: what waited meanwhile (a click, a key, an answer) is taken first.
export function nextTurn() {
  return new Promise((resolve) => {
    turnsWaiting.push(resolve);
    turns.port2.postMessage(null);
  });
}

// How long the page works on a large file or document before it takes what waits, in
// milliseconds: a click is never kept waiting longer than about that.
const SLICE = 30;

// Calls `each` with every item of `items` in order, taking what waits between slices of the work.
export async function inSlices(items, each) {
  let began = performance.now();
  for (let at = 0; at < items.length; at += 1) {
    each(items[at], at);
    if (performance.now() - began < SLICE) continue;
    await nextTurn();
    began = performance.now();
  }
}

// The name in curly quotes, as messages show it.
export function quoted(text) {
  return "\u201c" + text + "\u201d";
}

// Each thing the user does (a click, a key, a choice, a form sent) begins a turn. Words the page
// says in a turn (the status line, a message beside a field or in a dialog) take the place of those
// said in earlier turns, so that a refusal never stands beside an earlier success, nor a success
// beside an earlier refusal. A refusal beside a field that still shows what was refused stands
// through later turns: the field is still wrong, and nothing said of another makes it right.
let turn = 0;
const saidIn = new Map(); // each message element that shows words, with the turn that said them
const standing = new Set(); // the messages that stay until their own field is answered again

export function countTurns() {
  for (const kind of ["click", "keydown", "change", "submit"]) document.addEventListener(kind, () => (turn += 1), true);
}

// Shows `text` in the message element `message` (the empty text clears it), clearing what earlier
// turns said elsewhere.
export function sayIn(message, text) {
  message.textContent = text;
  message.hidden = !text;
  standing.delete(message);
  if (!text) {
    saidIn.delete(message);
    return;
  }
  for (const [other, said] of saidIn) {
    if (other === message || said === turn || standing.has(other)) continue;
    saidIn.delete(other);
    other.textContent = "";
    other.hidden = true;
  }
  saidIn.set(message, turn);
}

// Shows `text` in the message element `id` beside a field (the empty text clears it). The field,
// when given, is marked as the one in question until the user changes it; with `stands`, the words
// stay through later turns until they are said again or cleared.
export function say(id, text, field, stands = false) {
  sayIn($(id), text);
  if (text && stands) standing.add($(id));
  if (!field) return;
  if (text) {
    field.setAttribute("aria-invalid", "true");
    field.addEventListener("input", () => clearFieldMessage(id, field), { once: true });
  } else {
    field.removeAttribute("aria-invalid");
  }
}

function clearFieldMessage(id, field) {
  say(id, "", field);
}

// The status line of the bar at the foot of the window, which stays in view.
export function status(text) {
  sayIn($("status"), text);
}

// Puts `text` in the status line in place of `said`, where it still says that: words that time has
// made untrue, put right in the turn that said them.
export function restate(said, text) {
  if ($("status").textContent === said) $("status").textContent = text;
}
