// A block's lists: websites, exceptions, and applications with folders, files and titles. Each
// can be filtered, and several entries removed at once.
import { $, h, inSlices, nextTurn, quoted, say, status } from "./dom.js";
import { askValue, exportToFile, fileProblem, parsedJson } from "./bridge.js";
import { LOCAL_FILES, LOCAL_FILES_NOTE, change, displayName, entryKey, holdsControlCharacters, importingText, state, websiteEntry } from "./model.js";
import { entryText, fileProblemText, someLinesText } from "./texts.js";
import { listRedrawn, searchLongList } from "./search.js";
import { largerThanKept, loadRules, rulesKnown } from "./rules.js";
import { listEdits, listWith, listWithout, noteDistinct } from "./changes.js";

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

// A list draws only the rows in view, all of one height, with space standing in for the rest,
// so that a list of thousands opens and changes as fast as a short one; the find bar searches
// every row through the list (search.js). The list itself hears its rows' clicks, and it is one
// stop of the Tab key: the arrow keys move between its rows.
const OVERSCAN = 8;
// The rows' height in rem, as the style sheet gives it (.long-list > li).
const ROW_REMS = 2.5;

// Per list: the entries shown ({entry, index, text, key}), of which list of the draft and for which
// filter (`of`, `filter`), the rows drawn by key, and the control that takes the Tab key ({key,
// place, column}).
const views = {};
// The place in the draft's list of the entry a row shows, as of the last draw.
const places = new WeakMap();

const NOTE_TEXT = " \u2014 " + LOCAL_FILES_NOTE;

const ROW = h(
  "li",
  { role: "row" },
  h("label", { className: "entry", role: "gridcell" }, h("input", { type: "checkbox", className: "pick", tabindex: "-1" }), h("span", {})),
  h("div", { className: "entry-action", role: "gridcell" }, h("button", { type: "button", className: "remove", tabindex: "-1" }, "Remove"))
);

// What a row says, text by text in the order the row shows them.
function rowTexts(item) {
  return item.entry === LOCAL_FILES ? [item.text, NOTE_TEXT, "Remove"] : [item.text, "Remove"];
}

function makeRow(item) {
  const row = ROW.cloneNode(true);
  const label = row.firstChild;
  label.title = item.entry === LOCAL_FILES ? item.text + NOTE_TEXT : item.text;
  label.firstChild.setAttribute("aria-label", "Select " + item.text);
  label.lastChild.textContent = item.text;
  if (item.entry === LOCAL_FILES) label.append(h("small", { className: "entry-note" }, NOTE_TEXT));
  row.lastChild.firstChild.setAttribute("aria-label", "Remove " + item.text);
  return row;
}

function rowControls(row) {
  return row && places.has(row) ? [row.firstChild.firstChild, row.lastChild.firstChild] : [];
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
    { className: "list-tools", id: field + "-tools" },
    filter,
    h("button", { type: "button", id: field + "-select-shown", onclick: () => pickShown(field) }, "Select all shown"),
    h("button", { type: "button", id: field + "-remove-selected", className: "remove", onclick: () => removePicked(field) }, "Remove selected"),
    h("span", { id: field + "-count", className: "hint" })
  );
  const list = $(field + "-list");
  list.before(tools);
  list.classList.add("long-list");
  list.setAttribute("role", "grid");
  list.setAttribute("aria-label", noun[0].toUpperCase() + noun.slice(1));
  views[field] = { shown: [], of: null, filter: "", drawn: new Map(), stop: null, empty: h("li", { className: "empty", role: "row" }, h("div", { role: "gridcell" })) };
  list.addEventListener("change", (event) => {
    const row = event.target.closest("li");
    if (!event.target.classList.contains("pick") || !places.has(row)) return;
    if (event.target.checked) picked[field].add(places.get(row));
    else picked[field].delete(places.get(row));
    renderListTools(field);
  });
  list.addEventListener("click", (event) => {
    const button = event.target.closest("button.remove");
    const row = button && button.closest("li");
    if (row && places.has(row)) removeAt(field, [places.get(row)]);
  });
  list.addEventListener("focusin", (event) => {
    const row = event.target.closest("li");
    const place = row ? placeOfRow(field, row) : -1;
    if (place >= 0) setStop(field, place, event.target.classList.contains("pick") ? 0 : 1);
  });
  list.addEventListener("keydown", (event) => moveInList(field, event));
  list.addEventListener("scroll", () => {
    drawRows(field);
    listRedrawn(list, false);
  });
  searchLongList(list, {
    count: () => views[field].shown.length,
    texts: (place) => rowTexts(views[field].shown[place]),
    drawnRows: () => drawnRows(field),
    reveal: (place) => revealRow(field, place),
  });
}

// The item a row shows for `entry`, at `index` in its list, where the filter `wanted` lets it through.
function shownItem(field, entry, index, wanted, key = entry) {
  const text = shownText(field, entry);
  if (wanted && !text.toLocaleLowerCase().includes(wanted)) return null;
  return { entry: entry, index: index, text: text, key: key };
}

// Entries of the list that the filter lets through, with their places. A list shown already, which
// a document or an answer often brings back as it was, is not read again, and one an edit made of
// it is shown by what the edit changed.
function shownEntries(field) {
  const view = views[field];
  const list = state.draft[field];
  const wanted = $(field + "-filter").value.trim().toLocaleLowerCase();
  if (view.of !== list || view.filter !== wanted) {
    view.shown = (view.filter === wanted && editedShown(field, view.of, view.shown, list, wanted)) || allShown(field, list, wanted);
    view.of = list;
    view.filter = wanted;
  }
  return view.shown;
}

function allShown(field, list, wanted) {
  const shown = [];
  const seen = new Map();
  list.forEach((entry, index) => {
    // An entry listed twice has a row for each time.
    const times = seen.get(entry) || 0;
    seen.set(entry, times + 1);
    const item = shownItem(field, entry, index, wanted, times === 0 ? entry : entry + "\u0000" + times);
    if (item) shown.push(item);
  });
  if (seen.size === list.length) noteDistinct(list);
  if (list.length >= LONG_LIST) readKeys(field, list);
  return shown;
}

// `shown`, the items of `before`, made the items of `list`, where the edits that made it of `before`
// tell what changed (which they do of a list that lists no entry twice): an edited list of a million
// is shown by its changes. The items are `before`'s no longer, and are changed in place. Null where
// the edits do not tell.
function editedShown(field, before, shown, list, wanted) {
  const edits = before ? listEdits(before, list) : undefined;
  if (!edits) return null;
  if (edits.removed.length) {
    const places = placesOf(before, edits.removed);
    // The items before the first place removed stay as they are; those after it move up.
    let kept = firstItemFrom(shown, places[0]);
    let passed = 0;
    for (let at = kept; at < shown.length; at += 1) {
      const item = shown[at];
      while (passed < places.length && places[passed] < item.index) passed += 1;
      if (places[passed] === item.index) continue;
      item.index -= passed;
      shown[kept] = item;
      kept += 1;
    }
    shown.length = kept;
  }
  const start = list.length - edits.added.length;
  edits.added.forEach((entry, at) => {
    const item = shownItem(field, entry, start + at, wanted);
    if (item) shown.push(item);
  });
  return shown;
}

// The places in `list` of `entries`, each listed once, in the list's order: one entry is looked for,
// several are found in one reading of the list.
function placesOf(list, entries) {
  if (entries.length === 1) return [list.indexOf(entries[0])];
  const wanted = new Set(entries);
  const places = [];
  list.forEach((entry, place) => {
    if (wanted.has(entry)) places.push(place);
  });
  return places;
}

// Where the first of `shown`, items in the order of their list, stands at `index` or after it.
function firstItemFrom(shown, index) {
  let low = 0;
  let high = shown.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (shown[middle].index < index) low = middle + 1;
    else high = middle;
  }
  return low;
}

function removable(field) {
  return $(field + "-list").dataset.removable === "true";
}

export function renderEntryList(field, canRemove) {
  const list = $(field + "-list");
  if (canRemove !== undefined) list.dataset.removable = String(canRemove);
  const view = views[field];
  const all = state.draft[field];
  // An empty list has nothing to filter or pick: its tools step aside, and its filter is cleared.
  const filter = $(field + "-filter");
  if (all.length === 0) filter.value = "";
  $(field + "-tools").hidden = all.length === 0;
  const focused = list.contains(document.activeElement) ? document.activeElement : null;
  shownEntries(field);
  view.emptyText = all.length === 0 ? "None" : "Nothing matches the filter.";
  // The Tab key's control stays with its entry; when the entry went, with the one in its place.
  if (view.stop) {
    const stays = view.shown[view.stop.place] && view.shown[view.stop.place].key === view.stop.key;
    const place = stays ? view.stop.place : view.shown.findIndex((item) => item.key === view.stop.key);
    view.stop.place = place >= 0 ? place : Math.min(view.stop.place, view.shown.length - 1);
    view.stop.key = view.stop.place >= 0 ? view.shown[view.stop.place].key : null;
    if (view.stop.place < 0) view.stop = null;
  }
  if (!view.stop && view.shown.length > 0) view.stop = { key: view.shown[0].key, place: 0, column: 0 };
  drawRows(field);
  if (focused && !focused.isConnected && view.stop) {
    const control = rowControls(view.drawn.get(view.stop.key))[view.stop.column];
    if (control && !control.disabled) control.focus();
  }
  renderListTools(field);
  listRedrawn(list, true);
}

function rowHeight() {
  return ROW_REMS * parseFloat(getComputedStyle(document.documentElement).fontSize);
}

// Draws the rows in view and the one that takes the Tab key, with space for the others.
function drawRows(field) {
  const list = $(field + "-list");
  const view = views[field];
  const shown = view.shown;
  list.setAttribute("aria-rowcount", String(shown.length));
  if (shown.length === 0) {
    view.drawn = new Map();
    view.empty.firstChild.textContent = view.emptyText;
    patchChildren(list, [view.empty]);
    return;
  }
  const pitch = rowHeight();
  const height = Math.max(list.clientHeight, parseFloat(getComputedStyle(list).maxHeight) || 0) || innerHeight;
  // A list made shorter is scrolled back within its length.
  const top = Math.min(list.scrollTop, Math.max(0, shown.length * pitch - height));
  const first = Math.max(0, Math.floor(top / pitch) - OVERSCAN);
  const last = Math.min(shown.length, Math.ceil((top + height) / pitch) + OVERSCAN);
  const wanted = [];
  for (let place = first; place < last; place++) wanted.push(place);
  if (view.stop && (view.stop.place < first || view.stop.place >= last)) {
    if (view.stop.place < first) wanted.unshift(view.stop.place);
    else wanted.push(view.stop.place);
  }
  const mayRemove = removable(field);
  const drawn = new Map();
  const children = [];
  let next = 0;
  for (const place of wanted) {
    if (place > next) children.push(spacer((place - next) * pitch));
    const item = shown[place];
    const row = view.drawn.get(item.key) || makeRow(item);
    drawn.set(item.key, row);
    places.set(row, item.index);
    row.setAttribute("aria-rowindex", String(place + 1));
    const [box, button] = rowControls(row);
    const checked = picked[field].has(item.index);
    if (box.checked !== checked) box.checked = checked;
    if (box.disabled === mayRemove) box.disabled = !mayRemove;
    if (button.disabled === mayRemove) button.disabled = !mayRemove;
    const stop = view.stop && view.stop.key === item.key;
    box.setAttribute("tabindex", stop && view.stop.column === 0 ? "0" : "-1");
    button.setAttribute("tabindex", stop && view.stop.column === 1 ? "0" : "-1");
    children.push(row);
    next = place + 1;
  }
  if (next < shown.length) children.push(spacer((shown.length - next) * pitch));
  view.drawn = drawn;
  patchChildren(list, children);
}

function spacer(height) {
  const space = h("li", { className: "spacer", role: "none", "aria-hidden": "true" });
  space.style.height = height + "px";
  return space;
}

// Makes the list's children `wanted`, moving only the rows that are not in place.
function patchChildren(list, wanted) {
  const keep = new Set(wanted);
  for (let node = list.firstChild; node; ) {
    const after = node.nextSibling;
    if (!keep.has(node)) node.remove();
    node = after;
  }
  let cursor = list.firstChild;
  let at = 0;
  for (; at < wanted.length && cursor; at++) {
    if (wanted[at] === cursor) cursor = cursor.nextSibling;
    else list.insertBefore(wanted[at], cursor);
  }
  if (at < wanted.length) list.append(...wanted.slice(at));
}

function placeOfRow(field, row) {
  return Number(row.getAttribute("aria-rowindex")) - 1;
}

function setStop(field, place, column) {
  const view = views[field];
  view.stop = { key: view.shown[place].key, place: place, column: column };
  for (const [key, row] of view.drawn) {
    const [box, button] = rowControls(row);
    box.setAttribute("tabindex", key === view.stop.key && column === 0 ? "0" : "-1");
    button.setAttribute("tabindex", key === view.stop.key && column === 1 ? "0" : "-1");
  }
}

function drawnRows(field) {
  const view = views[field];
  return Array.from(view.drawn.values(), (row) => [placeOfRow(field, row), row]);
}

// Scrolls the list to the row at `place`, draws it and answers it.
function revealRow(field, place) {
  const list = $(field + "-list");
  const pitch = rowHeight();
  const top = place * pitch;
  if (top < list.scrollTop || top + pitch > list.scrollTop + list.clientHeight) list.scrollTop = top - (list.clientHeight - pitch) / 2;
  drawRows(field);
  return views[field].drawn.get(views[field].shown[place].key);
}

const ROW_KEYS = { ArrowDown: 1, ArrowUp: -1, PageDown: 10, PageUp: -10 };

function moveInList(field, event) {
  const view = views[field];
  const row = event.target.closest("li");
  if (!row || !places.has(row) || event.altKey || event.ctrlKey || event.metaKey) return;
  const place = placeOfRow(field, row);
  let column = event.target.classList.contains("pick") ? 0 : 1;
  let target = place;
  if (event.key in ROW_KEYS) target = Math.max(0, Math.min(view.shown.length - 1, place + ROW_KEYS[event.key]));
  else if (event.key === "Home") target = 0;
  else if (event.key === "End") target = view.shown.length - 1;
  else if (event.key === "ArrowLeft") column = 0;
  else if (event.key === "ArrowRight") column = 1;
  else return;
  event.preventDefault();
  setStop(field, target, column);
  const control = rowControls(revealRow(field, target))[column];
  if (control && !control.disabled) control.focus();
}

function renderListTools(field) {
  const shownCount = views[field].shown.length;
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
  const list = state.draft[field];
  change((draft) => (draft[field] = listWithout(list, indexes)));
  // Keys no other entry shares go with their entries.
  const read = keyed.get(list);
  if (!read || read.repeats) return;
  keyed.delete(list);
  for (const index of indexes) read.keys.delete(entryKey(field, list[index]));
  keyed.set(state.draft[field], read);
}

function titleProblem(text) {
  return /[\u0000-\u001f\u007f-\u009f]/.test(text) ? "A title can\u2019t hold control characters such as tabs." : "";
}

// The keys (model.js `entryKey`) of the entries of the draft's lists, by the list, which an entry
// added is checked against: {keys, repeats}, `repeats` whether two entries share a key. A long list
// has its keys read a slice at a time as it is first shown; an edit passes them on to the list it
// makes, so that adding one entry to a list of a million looks at that entry alone.
const keyed = new WeakMap();
// Lists longer than this have their keys read a slice at a time, ahead of the first entry added.
const LONG_LIST = 20000;
// The lists whose keys are being read, each with the promise of them.
const reading = new WeakMap();

function keysRead(list, keys) {
  const read = { keys: keys, repeats: keys.size !== list.length };
  keyed.set(list, read);
  return read;
}

// The keys of `list`, read a slice at a time.
function readKeys(field, list) {
  if (keyed.has(list)) return Promise.resolve(keyed.get(list));
  if (!reading.has(list)) {
    const keys = new Set();
    const read = inSlices(list, (entry) => keys.add(entryKey(field, entry))).then(() => {
      reading.delete(list);
      return keyed.get(list) || keysRead(list, keys);
    });
    reading.set(list, read);
  }
  return reading.get(list);
}

// The keys of `list`, read now where they have not been.
function keysOf(field, list) {
  return keyed.get(list) || keysRead(list, new Set(list.map((entry) => entryKey(field, entry))));
}

// The entry of the draft's list `field` that is the same as `entry`, if any.
function listedAs(field, entry) {
  const key = entryKey(field, entry);
  if (!keysOf(field, state.draft[field]).keys.has(key)) return undefined;
  return state.draft[field].find((listed) => entryKey(field, listed) === key);
}

// Adds entries to the draft's list, leaving out those it has; how many were added. `keys`, where
// given, holds each entry's key (model.js `entryKey`), in the same order.
export function addEntries(field, entries, keys) {
  const list = state.draft[field];
  const read = keysOf(field, list);
  const fresh = [];
  entries.forEach((entry, at) => {
    if (!entry) return;
    const key = keys ? keys[at] : entryKey(field, entry);
    if (read.keys.has(key)) return;
    read.keys.add(key);
    fresh.push(entry);
  });
  if (fresh.length === 0) return 0;
  change((draft) => (draft[field] = listWith(list, fresh)));
  keyed.delete(list);
  keyed.set(state.draft[field], read);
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
  const listed = listedAs(field, prefix + entry);
  if (listed !== undefined) {
    const as = listed === prefix + entry ? "" : " as " + quoted(listed.slice(prefix.length));
    return say(message, quoted(entry) + " is in the list already" + as + ".", input);
  }
  say(message, "", input);
  addEntries(field, [prefix + entry]);
  input.value = "";
  // The entry just added comes into view, wherever in the list it stands.
  const place = views[field].shown.findLastIndex((item) => item.entry === prefix + entry);
  if (place >= 0) revealRow(field, place);
}

// A cancelled panel is never answered, so nothing is said until the user has chosen.
export async function pick(value) {
  const answer = await askValue(value);
  if (typeof answer !== "string") return;
  const added = answer === "" ? 0 : addEntries("apps", answer.split("::"));
  status(addedText(added));
}

// What the foot says of `added` entries added to the draft.
function addedText(added) {
  if (added === 0) return "Nothing was added.";
  return added === 1 ? "1 entry added. Save to keep it." : added + " entries added. Save to keep them.";
}

function importProblem(text) {
  if (text === "error:list-too-large") return "The file chosen holds more than 5000 entries: nothing was added.";
  const problem = fileProblem(text);
  if (problem) return fileProblemText(problem, "nothing was added");
  return "The file could not be read.";
}

// What an import did with the lines of `kind` it did not add, or "".
function linesText(lines, what) {
  if (lines.length === 0) return "";
  return " " + lines.length + (lines.length === 1 ? " line was " : " lines were ") + what + ": " + someLinesText(lines) + ".";
}

// Adds a list file's lines to the draft's list, and says which lines it left out or skipped. The
// file is read and checked a slice at a time, the page taking clicks meanwhile; the block stays open
// until its lines are added (model.js `leavingProblem`), and no other import begins meanwhile.
export async function importList(value, field) {
  if (state.importing) return status(importingText());
  const name = state.selected;
  const answer = await askValue(value);
  if (state.importing) return status(importingText());
  if (!state.draft || state.selected !== name) return status("Nothing was added: " + quoted(displayName(name)) + " is no longer open.");
  state.importing = { block: name };
  try {
    status("Reading the list\u2026");
    await nextTurn();
    const words = await takeList(answer, field);
    if (words) status(words);
  } finally {
    state.importing = null;
  }
}

// Why the document can't take `entries` more into the list `field` of the open block, which Save
// would refuse; "" when it can, or where Stillmoor Blocker has not said how much it keeps (its save
// judges all the same).
async function sizeProblem(field, entries) {
  if (entries.length === 0 || !(rulesKnown() || (await loadRules())) || !state.draft) return "";
  const most = await largerThanKept(new Map([[state.selected, { ...state.draft, [field]: state.draft[field].concat(entries) }]]));
  if (!most) return "";
  const these = entries.length === 1 ? "This entry" : "These " + entries.length + " entries";
  return these + " would make the settings larger than " + most + ", the most Stillmoor Blocker keeps: nothing was added.";
}

// Adds the list file `answer` to the draft's list `field`; what the page says of it.
async function takeList(answer, field) {
  const entries = parsedJson(answer);
  if (!Array.isArray(entries)) return importProblem("");
  if (entries.length === 1 && String(entries[0]).startsWith("error:")) return importProblem(entries[0]);
  const inList = (await readKeys(field, state.draft[field])).keys;
  const notText = [];
  const controls = [];
  const left = [];
  const listed = [];
  const repeated = [];
  const taken = new Map();
  await inSlices(entries, (item) => {
    // A line whose bytes are not UTF-8 comes as {notUtf8: its text}.
    if (typeof item === "object" && item !== null) {
      notText.push(String(item.notUtf8));
      return;
    }
    const line = String(item);
    if (field === "apps" && holdsControlCharacters(line)) {
      controls.push(JSON.stringify(line).slice(1, -1));
      return;
    }
    const checked = field === "apps" ? { entry: line } : websiteEntry(line);
    if (checked.problem) {
      left.push(line);
      return;
    }
    const key = entryKey(field, checked.entry);
    if (inList.has(key)) listed.push(line);
    else if (taken.has(key)) repeated.push(line);
    else taken.set(key, checked.entry);
  });
  // An import the document can't hold is told now, before anything is added.
  const tooLarge = await sizeProblem(field, Array.from(taken.values()));
  // The block went meanwhile (deleted elsewhere): its editor closed, saying so.
  if (!state.draft) return "";
  if (tooLarge) return tooLarge;
  // What the draft gained meanwhile is not added twice.
  const added = addEntries(field, Array.from(taken.values()), Array.from(taken.keys()));
  return (
    addedText(added) +
    linesText(notText, "not UTF-8 text and left out") +
    linesText(controls, "holding control characters such as tabs and left out") +
    linesText(left, "no website address and left out") +
    linesText(listed, "in the list already and skipped") +
    linesText(repeated, "the same as an earlier line of the file and skipped")
  );
}

export async function exportList(listTab, field) {
  status("Choose where to save the list in the window that opened.");
  status(await exportToFile("ExportList", { listTab: listTab, blockTitle: displayName(state.selected), data: state.draft[field].join("\n") }));
}
