import { state } from "./model.js";
import { renderList } from "./lists.js";

export function renderEditor() {
  if (state.draft) renderList();
}
