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

export function copy(value) {
  return JSON.parse(JSON.stringify(value));
}

// The name in curly quotes, as messages show it.
export function quoted(text) {
  return "\u201c" + text + "\u201d";
}

// Shows `text` in the message element `id` beside a field (the empty text clears it). The field,
// when given, is marked as the one in question until the user changes it.
export function say(id, text, field) {
  const message = $(id);
  message.textContent = text;
  message.hidden = !text;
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
  const line = $("status");
  line.textContent = text;
  line.hidden = !text;
}
