// Find in page: the application's find bar asks the page to highlight a text and step through it.
// Matches are painted as highlights over the text, never written into the page, so that finding
// costs no redrawing of the page however many matches there are.
import { $ } from "./dom.js";

// A match: in a text node ({node, at}), or in the `part`th text of a row of a long list ({list,
// place, part, at}), which is drawn only while in view.
let hits = [];
let current = -1;

// What the find bar looks for, so that a list drawn anew (the allowances every minute, a change
// made elsewhere) keeps its highlights.
let searchText = "";

// Lists that draw only the rows in view (lists.js), by their element: {count(), texts(place),
// drawnRows() as [place, row] pairs, reveal(place) that draws the row and answers it}.
const longLists = new Map();
// Set while a list draws a row for the search, which needs no new search.
let revealing = false;

export function searchLongList(list, rows) {
  longLists.set(list, rows);
}

// A long list drew its rows anew: with other entries when `changed`, else scrolled.
export function listRedrawn(list, changed) {
  if (!searchText || revealing) return;
  if (changed) find();
  paint();
}

function highlights() {
  return typeof CSS !== "undefined" && CSS.highlights && typeof window.Highlight === "function" ? CSS.highlights : null;
}

export function customSearch_RemoveAllHighlights() {
  searchText = "";
  hits = [];
  current = -1;
  const registry = highlights();
  if (!registry) return;
  registry.delete("search-hit");
  registry.delete("search-current");
}

export function customSearch_HighlightAllOccurencesOfString(text) {
  searchText = String(text);
  current = -1;
  find();
  paint();
}

export function restoreSearch() {
  if (!searchText) return;
  find();
  paint();
}

function occurrences(text, wanted, found) {
  const lower = text.toLocaleLowerCase();
  for (let at = lower.indexOf(wanted); at >= 0; at = lower.indexOf(wanted, at + wanted.length)) found(at);
}

// Every match in the page as it is shown, in the order of the page; hidden parts are left out.
function find() {
  const wanted = searchText.toLocaleLowerCase();
  const found = [];
  if (wanted) {
    const walker = document.createTreeWalker($("app"), NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
      acceptNode(node) {
        if (node.nodeType === Node.TEXT_NODE) {
          occurrences(node.data, wanted, (at) => found.push({ node: node, at: at }));
          return NodeFilter.FILTER_REJECT;
        }
        if (node.hidden || ["SCRIPT", "STYLE", "SELECT", "OPTION", "TEMPLATE"].includes(node.tagName)) return NodeFilter.FILTER_REJECT;
        const rows = longLists.get(node);
        if (!rows) return NodeFilter.FILTER_SKIP;
        const count = rows.count();
        for (let place = 0; place < count; place++) {
          rows.texts(place).forEach((text, part) => occurrences(text, wanted, (at) => found.push({ list: node, place: place, part: part, at: at })));
        }
        return NodeFilter.FILTER_REJECT;
      },
    });
    while (walker.nextNode());
  }
  hits = found;
  current = Math.min(current, hits.length - 1);
}

function textNodes(element) {
  const nodes = [];
  const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
  while (walker.nextNode()) nodes.push(walker.currentNode);
  return nodes;
}

// The ranges of the matches drawn now, by match; a match in a row out of view has none.
function ranges() {
  const drawn = new Map();
  for (const [list, rows] of longLists) {
    const byPlace = new Map();
    for (const [place, row] of rows.drawnRows()) byPlace.set(place, row);
    drawn.set(list, byPlace);
  }
  const rowTexts = new Map();
  const length = searchText.length;
  return hits.map((hit) => {
    let node = hit.node;
    if (hit.list) {
      const row = drawn.get(hit.list).get(hit.place);
      if (!row) return null;
      if (!rowTexts.has(row)) rowTexts.set(row, textNodes(row));
      node = rowTexts.get(row)[hit.part];
    }
    if (!node || !node.isConnected || hit.at + length > node.length) return null;
    const range = document.createRange();
    range.setStart(node, hit.at);
    range.setEnd(node, hit.at + length);
    return range;
  });
}

// Where the browser has no highlights, the find bar still steps through the matches.
function paint() {
  const registry = highlights();
  if (!registry) return [];
  const all = ranges();
  const painted = new window.Highlight();
  for (const range of all) if (range) painted.add(range);
  registry.set("search-hit", painted);
  const now = current >= 0 ? all[current] : null;
  if (now) {
    const mark = new window.Highlight(now);
    mark.priority = 1;
    registry.set("search-current", mark);
  } else {
    registry.delete("search-current");
  }
  return all;
}

function moveSearch(step) {
  if (hits.length === 0) return;
  current = (current + step + hits.length) % hits.length;
  const hit = hits[current];
  let element = hit.node ? hit.node.parentElement : null;
  if (hit.list) {
    revealing = true;
    try {
      element = longLists.get(hit.list).reveal(hit.place);
    } finally {
      revealing = false;
    }
  }
  const all = paint();
  const range = all[current];
  if (range) element = range.startContainer.parentElement;
  if (element) element.scrollIntoView({ block: "center" });
}

export function customSearch_SearchNext() {
  moveSearch(1);
}

export function customSearch_SearchPrev() {
  moveSearch(-1);
}
