// A block's lists: websites, exceptions, and applications with folders, files and titles. Each
// can be filtered, and several entries removed at once.
import { $, h, quoted, say, status } from "./dom.js";
import { askValue, exportToFile, parsedJson } from "./bridge.js";
import { LOCAL_FILES, LOCAL_FILES_NOTE, change, displayName, state, websiteEntry } from "./model.js";
import { entryText } from "./texts.js";

export const LISTS = {
  web: { noun: "websites", input: "web-input", message: "web-message", prefix: "" },
  exceptions: { noun: "exceptions", input: "exceptions-input", message: "exceptions-message", prefix: "" },
  apps: { noun: "applications and titles", input: "title-input", message: "apps-message", prefix: "title:" },
};

// The entries picked for removal, by their place in the list; any change of the draft clears them.
const picked = { web: new Set(), exceptions: new Set(), apps: new Set() };

export function clearPicks() {
  for (const set of Object.values(picked)) set.clear();
}

function shownText(field, entry) {
  return field === "apps" ? entryText(entry) : entry;
}

// The filter, the choice of every entry shown and the removal of those picked, above the list.
export function addListTools(field) {
  const noun = LISTS[field].noun;
  const filter = h("input", { type: "search", id: field + "-filter", autocomplete: "off", "aria-label": "Filter " + noun, placeholder: "Filter " + noun });
  filter.addEventListener("input", () => renderEntryList(field));
  const tools = h(
    "div",
    { className: "list-tools" },
    filter,
    h("button", { type: "button", id: field + "-select-shown", onclick: () => pickShown(field) }, "Select all shown"),
    h("button", { type: "button", id: field + "-remove-selected", className: "remove", onclick: () => removePicked(field) }, "Remove selected"),
    h("span", { id: field + "-count", className: "hint" })
  );
  $(field + "-list").before(tools);
}

// Entries of the list that the filter lets through, with their places.
function shownEntries(field) {
  const wanted = $(field + "-filter").value.trim().toLocaleLowerCase();
  const shown = [];
  state.draft[field].forEach((entry, index) => {
    const text = shownText(field, entry);
    if (!wanted || text.toLocaleLowerCase().includes(wanted)) shown.push({ entry: entry, index: index, text: text });
  });
  return shown;
}

function removable(field) {
  return $(field + "-list").dataset.removable === "true";
}

export function renderEntryList(field, canRemove) {
  const list = $(field + "-list");
  if (canRemove !== undefined) list.dataset.removable = String(canRemove);
  const mayRemove = removable(field);
  const all = state.draft[field];
  const shown = shownEntries(field);
  const items = shown.map(({ entry, index, text }) =>
    h(
      "li",
      {},
      h(
        "label",
        { className: "entry" },
        h("input", {
          type: "checkbox",
          className: "pick",
          checked: picked[field].has(index),
          disabled: !mayRemove,
          "aria-label": "Select " + text,
          onchange: (event) => {
            if (event.target.checked) picked[field].add(index);
            else picked[field].delete(index);
            renderListTools(field, shown.length);
          },
        }),
        h("span", {}, text),
        entry === LOCAL_FILES ? h("small", { className: "entry-note" }, " \u2014 " + LOCAL_FILES_NOTE) : null
      ),
      h(
        "button",
        { type: "button", className: "remove", disabled: !mayRemove, "aria-label": "Remove " + text, onclick: () => removeAt(field, [index]) },
        "Remove"
      )
    )
  );
  if (items.length === 0) items.push(h("li", { className: "empty" }, all.length === 0 ? "None" : "Nothing matches the filter."));
  list.replaceChildren(...items);
  renderListTools(field, shown.length);
}

function renderListTools(field, shownCount) {
  const all = state.draft[field].length;
  const mayRemove = removable(field);
  const count = picked[field].size;
  const filtering = $(field + "-filter").value.trim() !== "";
  $(field + "-count").textContent =
    all === 0 ? "" : (filtering ? shownCount + " of " + all + " shown" : all + (all === 1 ? " entry" : " entries")) + (count ? ", " + count + " selected" : "");
  $(field + "-select-shown").disabled = !mayRemove || shownCount === 0;
  const remove = $(field + "-remove-selected");
  remove.disabled = !mayRemove || count === 0;
  remove.textContent = count ? "Remove selected (" + count + ")" : "Remove selected";
}

function pickShown(field) {
  for (const { index } of shownEntries(field)) picked[field].add(index);
  renderEntryList(field);
}

function removePicked(field) {
  if (picked[field].size === 0) return;
  removeAt(field, Array.from(picked[field]));
}

function removeAt(field, indexes) {
  const gone = new Set(indexes);
  change((draft) => {
    draft[field] = draft[field].filter((_, index) => !gone.has(index));
  });
}

function titleProblem(text) {
  return /[\u0000-\u001f\u007f-\u009f]/.test(text) ? "A title can\u2019t hold control characters such as tabs." : "";
}

// Adds entries to the draft's list, leaving out those it has; how many were added.
export function addEntries(field, entries) {
  const fresh = Array.from(new Set(entries.filter((entry) => entry && !state.draft[field].includes(entry))));
  if (fresh.length === 0) return 0;
  change((draft) => draft[field].push(...fresh));
  return fresh.length;
}

export function addFromForm(event, field) {
  event.preventDefault();
  const { input: inputId, message, prefix } = LISTS[field];
  const input = $(inputId);
  const text = input.value.trim();
  if (!text) return say(message, field === "apps" ? "Write a title first." : "Write a website address first.", input);
  let entry = text;
  if (field === "apps") {
    const problem = titleProblem(text);
    if (problem) return say(message, problem, input);
  } else {
    const checked = websiteEntry(text);
    if (checked.problem) return say(message, checked.problem, input);
    entry = checked.entry;
  }
  if (state.draft[field].includes(prefix + entry)) return say(message, quoted(entry) + " is in the list already.", input);
  say(message, "", input);
  addEntries(field, [prefix + entry]);
  input.value = "";
}

// A cancelled panel is never answered, so nothing is said until the user has chosen.
export async function pick(value) {
  const answer = await askValue(value);
  if (typeof answer !== "string") return;
  const added = answer === "" ? 0 : addEntries("apps", answer.split("::"));
  status(added === 0 ? "Nothing was added." : added + (added === 1 ? " entry" : " entries") + " added. Save to keep them.");
}

function importProblem(text) {
  if (text === "error:list-too-large") return "The list holds more than 5000 entries.";
  return "The file could not be read.";
}

export async function importList(value, field) {
  const answer = await askValue(value);
  const entries = parsedJson(answer);
  if (!Array.isArray(entries)) return status(importProblem(""));
  if (entries.length === 1 && String(entries[0]).startsWith("error:")) return status(importProblem(entries[0]));
  let left = 0;
  const usable = [];
  for (const line of entries.map(String)) {
    const checked = field === "apps" ? { entry: line } : websiteEntry(line);
    if (checked.problem) left++;
    else usable.push(checked.entry);
  }
  const added = addEntries(field, usable);
  status(
    added + (added === 1 ? " entry" : " entries") + " added. Save to keep them." +
      (left ? " " + left + (left === 1 ? " line was" : " lines were") + " no website address and left out." : "")
  );
}

export async function exportList(listTab, field) {
  status("Choose where to save the list in the window that opened.");
  status(await exportToFile("ExportList", { listTab: listTab, blockTitle: displayName(state.selected), data: state.draft[field].join("\n") }));
}
