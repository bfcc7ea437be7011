import { state, change } from "./model.js";

export function removeAll() {
  change(() => (state.draft = []));
}
