// What Stillmoor Blocker's lock guard lets change while a block is locked, as it classifies each
// block field and option, how a save merges each field, what a missing option means and what a
// new block holds ("GetValue" "rules"). The page reads these instead of keeping a copy; the guard
// still judges every save, and the page shows its refusal.
import { copy, inSlices } from "./dom.js";
import { askValue, parsedJson } from "./bridge.js";
import { LIST_FIELDS, isHeld, notify, state } from "./model.js";

let asking = null;

// Asks again, one question at a time however many views want it; resolves true once the rules are
// known. An agent that does not know the question never answers, and the page then holds what a
// locked block holds as it is, as the guard holds what it cannot classify.
export function loadRules() {
  if (!asking) {
    asking = askValue("rules").then((answer) => {
      asking = null;
      const table = parsedJson(answer);
      const isTable = (value) => typeof value === "object" && value !== null && !Array.isArray(value);
      const tables = ["blockFields", "options", "blockFieldMerges", "defaults", "newBlock"];
      if (!isTable(table) || !tables.every((key) => isTable(table[key]))) return false;
      if (!isTable(table.defaults.settings) || !isTable(table.defaults.additional)) return false;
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

// The most bytes the document may take as Stillmoor Blocker stores it; null while it has not said.
function largestDocument() {
  const most = state.rules ? state.rules.largestDocument : undefined;
  return Number.isSafeInteger(most) && most > 0 ? most : null;
}

const ASCII = /^[\x00-\x7f]*$/;

// The bytes `value` takes as JSON in UTF-8, as Stillmoor Blocker stores it.
function jsonBytes(value) {
  const text = JSON.stringify(value);
  return ASCII.test(text) ? text.length : new Blob([text]).size;
}

// About the bytes the block `block` takes under the name `key` in the document as Stillmoor Blocker
// stores it: its lists entry by entry, a slice at a time, the rest at once.
async function blockBytes(key, block) {
  const rest = { ...block };
  for (const field of LIST_FIELDS) rest[field] = [];
  let bytes = jsonBytes(key) + 1 + jsonBytes(rest) + 1;
  for (const field of LIST_FIELDS) {
    if (Array.isArray(block[field])) await inSlices(block[field], (entry) => (bytes += jsonBytes(entry) + 1));
  }
  return bytes;
}

// `bytes` in mebibytes, as the limits are said.
function mebibytesText(bytes) {
  const [unit, word] = bytes >= 1024 * 1024 ? [1024 * 1024, " MiB"] : [1024, " KiB"];
  return Math.floor((bytes / unit) * 10) / 10 + word;
}

// The most the document may take, in MiB, where the document as the page has it, with `blocks`
// (name => block) in place of its blocks of those names or beside them, would take more; "" where
// it would not, or where Stillmoor Blocker has not said how much it keeps (its save judges all the
// same). Measured a slice at a time, the page taking clicks meanwhile.
export async function largerThanKept(blocks) {
  if (!(rulesKnown() || (await loadRules()))) return "";
  const most = largestDocument();
  if (most === null || !state.settings) return "";
  const document = state.settings;
  let bytes = jsonBytes({ ...document, blocks: {} });
  for (const key of Object.keys(document.blocks)) {
    if (!blocks.has(key)) bytes += await blockBytes(key, document.blocks[key]);
  }
  for (const [key, block] of blocks) bytes += await blockBytes(key, block);
  return bytes > most ? mebibytesText(most) : "";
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

// The value of the option `key` ("settings") or of the member `key` of the page's own state
// ("additional") when the document lacks it, as Stillmoor Blocker reads it; "" until it has said.
export function defaultOf(part, key) {
  const value = state.rules ? state.rules.defaults[part][key] : undefined;
  return typeof value === "string" ? value : "";
}

// A block as the page adds it, switched off, as Stillmoor Blocker makes it; null until it has said.
export function newBlock() {
  return state.rules ? copy(state.rules.newBlock) : null;
}

// How a save merges the block field `key` with the changes made to it meanwhile ("engineKept",
// "value", "setting", "entrySet", "schedulePeriods"); "" until the agent has said.
function mergeOf(key) {
  const merge = state.rules ? state.rules.blockFieldMerges[key] : undefined;
  return typeof merge === "string" ? merge : "";
}

// The fields of a block the editor changes: all but those the engine keeps and `enabled`, which
// only starts and stops change. None until the agent has said which they are.
export function editedFields() {
  if (!state.rules) return [];
  return Object.keys(state.rules.blockFieldMerges).filter((key) => key !== "enabled" && mergeOf(key) !== "engineKept");
}

// Whether the block field `key` is a list whose entries a save adds and removes one by one.
export function isEntrySet(key) {
  return mergeOf(key) === "entrySet";
}
