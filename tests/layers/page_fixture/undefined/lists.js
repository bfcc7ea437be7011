import { state } from "./model.js";

// Browser names and names of its own pass; the editor's does not.
export function renderList() {
  const list = document.getElementById("list");
  list.hidden = state.draft === null;
  renderEditor();
}
