import { state } from "./model.js";
import { renderEditor } from "./editor.js";

export function renderList() {
  if (state.draft) renderEditor();
}
