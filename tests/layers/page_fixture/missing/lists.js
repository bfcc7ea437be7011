import { change } from "./editor.js";

export function removeAll() {
  change((draft) => (draft.web = []));
}
