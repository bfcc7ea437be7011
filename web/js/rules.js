// Which value of each option and block field blocks more, as Stillmoor Blocker's lock guard reads
// them: the page asks for the guard's own table rather than keep a copy of it. Until it has come,
// every option and field counts as held while a block is locked, as the guard holds one it cannot
// classify.
import { askValue, parsedJson, patience } from "./bridge.js";
import { isLocked, state } from "./model.js";

const rules = { options: null, blockFields: null };
let asking = null;

// Asks for the table once; resolves when it is known (or the answer did not come).
export function loadRules() {
  if (rules.options) return Promise.resolve(true);
  if (!asking) {
    asking = askValue("rules", patience.answer).then((answer) => {
      asking = null;
      const table = parsedJson(answer);
      if (!table || typeof table !== "object" || typeof table.options !== "object" || table.options === null) return false;
      rules.options = table.options;
      rules.blockFields = typeof table.blockFields === "object" ? table.blockFields : {};
      return true;
    });
  }
  return asking;
}

// The strictness name of the option `key` ("free", "onIsStricter", ...); "" while unknown.
export function optionRule(key) {
  return (rules.options && typeof rules.options[key] === "string" && rules.options[key]) || "";
}

// The strictness name of the block field `key`; "" while unknown.
export function blockFieldRule(key) {
  return (rules.blockFields && typeof rules.blockFields[key] === "string" && rules.blockFields[key]) || "";
}

export function anyBlockLocked(now = Date.now()) {
  if (!state.settings) return false;
  return Object.values(state.settings.blocks).some((block) => isLocked(block, now));
}
