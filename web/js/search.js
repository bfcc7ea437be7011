// Find in page: the application's find bar asks the page to highlight a text and step through it.
import { $, h } from "./dom.js";

let searchHits = [];
let searchIndex = -1;

// What the find bar looks for, so that a list drawn anew (the allowances every minute, a change
// made elsewhere) keeps its highlights.
let searchText = "";

export function customSearch_RemoveAllHighlights() {
  searchText = "";
  clearHighlights();
}

function clearHighlights() {
  for (const mark of document.querySelectorAll("mark.search-hit")) mark.replaceWith(document.createTextNode(mark.textContent));
  $("app").normalize();
  searchHits = [];
  searchIndex = -1;
}

export function customSearch_HighlightAllOccurencesOfString(text) {
  searchText = String(text);
  highlight(searchText);
}

export function restoreSearch() {
  if (!searchText) return;
  const index = searchIndex;
  highlight(searchText);
  if (index < 0 || searchHits.length === 0) return;
  searchIndex = Math.min(index, searchHits.length - 1);
  searchHits[searchIndex].classList.add("current");
}

function highlight(text) {
  clearHighlights();
  const wanted = text.toLocaleLowerCase();
  if (!wanted) return;
  const walker = document.createTreeWalker($("app"), NodeFilter.SHOW_TEXT, {
    acceptNode(node) {
      const parent = node.parentElement;
      if (!parent || parent.closest("[hidden], script, style, select, option")) return NodeFilter.FILTER_REJECT;
      return node.data.toLocaleLowerCase().includes(wanted) ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_REJECT;
    },
  });
  const nodes = [];
  while (walker.nextNode()) nodes.push(walker.currentNode);
  for (const node of nodes) {
    let rest = node;
    for (let at = rest.data.toLocaleLowerCase().indexOf(wanted); at >= 0; at = rest.data.toLocaleLowerCase().indexOf(wanted)) {
      const hit = rest.splitText(at);
      rest = hit.splitText(wanted.length);
      const mark = h("mark", { className: "search-hit" }, hit.data);
      hit.replaceWith(mark);
      searchHits.push(mark);
    }
  }
}

function moveSearch(step) {
  if (searchHits.length === 0) return;
  if (searchIndex >= 0) searchHits[searchIndex].classList.remove("current");
  searchIndex = (searchIndex + step + searchHits.length) % searchHits.length;
  const hit = searchHits[searchIndex];
  hit.classList.add("current");
  hit.scrollIntoView({ block: "center" });
}

export function customSearch_SearchNext() {
  moveSearch(1);
}

export function customSearch_SearchPrev() {
  moveSearch(-1);
}
