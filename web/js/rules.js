// What Stillmoor Blocker's lock guard lets change while a block is locked, as it classifies each
// block field and option ("GetValue" "rules"). The page reads the classification instead of keeping
// a copy; the guard still judges every save, and the page shows its refusal.
import { askValue, parsedJson } from "./bridge.js";
import { isHeld, notify, state } from "./model.js";

let asking = null;

// Asks again, one question at a time however many views want it; resolves true once the rules are
// known. An agent that does not know the question never answers, and the page then holds what a
// locked block holds as it is, as the guard holds what it cannot classify.
export function loadRules() {
  if (!asking) {
    asking = askValue("rules").then((answer) => {
      asking = null;
      const table = parsedJson(answer);
      const isTable = (key) => Boolean(table) && typeof table[key] === "object" && table[key] !== null && !Array.isArray(table[key]);
      if (!isTable("blockFields") || !isTable("options")) return false;
      state.rules = table;
      notify("rules");
      return true;
    });
  }
  return asking;
}

// Whether the agent has said how it classifies fields and options.
export function rulesKnown() {
  return Boolean(state.rules);
}

// The rule named for `key` in the answer's table `table`; "unclassified" for a key the agent did not
// classify, or while its rules have not come: what such a rule guards is held as it is.
function ruleOf(table, key) {
  const rules = state.rules && state.rules[table];
  const rule = rules && typeof rules[key] === "string" ? rules[key] : "";
  return rule || "unclassified";
}

// The rule the guard judges the block field `key` by while its block is locked ("lock",
// "onIsStricter", "engineOwned", ...).
export function blockFieldRule(key) {
  return ruleOf("blockFields", key);
}

// The rule the guard judges the option `key` by while any block is locked ("free",
// "onIsStricter", "shorterIsStricter", "fixed", ...).
export function optionRule(key) {
  return ruleOf("options", key);
}

// The name of the rule the guard judges the field `key` of the block `name` by while the block is
// held; null while it is not.
export function lockedRule(name, key) {
  if (!name || !isHeld(name)) return null;
  return blockFieldRule(key);
}

// Whether any block is held now: the options the guard holds are held then.
export function anyBlockLocked() {
  if (!state.settings) return false;
  return Object.keys(state.settings.blocks).some((name) => isHeld(name));
}
