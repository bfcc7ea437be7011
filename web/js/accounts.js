// Whom a block applies to: every account, only the accounts ticked, or every account but those,
// from the accounts the computer has and any short name typed in.
import { $, h, quoted, say } from "./dom.js";
import { change, displayName, isHeld, state } from "./model.js";
import { lockedRule } from "./rules.js";

const KINDS = ["all", "custom", "allcustom"];

function knownAccounts(draft) {
  const listed = state.settings && Array.isArray(state.settings.additional.users) ? state.settings.additional.users : [];
  return Array.from(new Set(listed.concat(draft.customUsers))).sort((a, b) => a.localeCompare(b));
}

// Everyone but `names`, or only `names`.
function audience(users, names) {
  if (users === "all") return { allBut: true, names: new Set() };
  if (users === "custom") return { allBut: false, names: new Set(names) };
  if (users === "allcustom") return { allBut: true, names: new Set(names) };
  return { allBut: false, names: new Set() };
}

// Whether `wider` reaches every account `narrower` reaches.
function reachesAll(wider, narrower) {
  const within = (small, large) => Array.from(small).every((name) => large.has(name));
  if (narrower.allBut) return wider.allBut && within(wider.names, narrower.names);
  if (wider.allBut) return Array.from(narrower.names).every((name) => !wider.names.has(name));
  return within(narrower.names, wider.names);
}

// On a locked block, null when the accounts may grow; else why they stay as they are.
function heldReason(name) {
  const rule = lockedRule(name, "users");
  if (rule === null || rule === "accounts") return null;
  return quoted(displayName(name)) + " is locked, so the accounts it applies to stay as they are.";
}

function narrows(name, users, names) {
  if (!isHeld(name)) return false;
  return !reachesAll(audience(users, names), audience(state.saved.users, state.saved.customUsers));
}

export function renderAccounts() {
  const name = state.selected;
  const draft = state.draft;
  if (!name || !draft) return;
  const kind = KINDS.includes(draft.users) ? draft.users : "other";
  const held = heldReason(name);
  const locked = isHeld(name);
  const select = $("accounts-users");
  select.value = kind;
  select.querySelector("option[value=other]").hidden = kind !== "other";
  for (const option of select.options) {
    option.disabled = option.value !== kind && (Boolean(held) || narrows(name, option.value, draft.customUsers));
  }
  select.disabled = Boolean(held);
  const listed = kind === "custom" || kind === "allcustom";
  const items = knownAccounts(draft).map((account) => {
    const ticked = draft.customUsers.includes(account);
    const next = ticked ? draft.customUsers.filter((other) => other !== account) : draft.customUsers.concat([account]);
    return h(
      "li",
      {},
      h(
        "label",
        { className: "entry" },
        h("input", {
          type: "checkbox",
          className: "account",
          value: account,
          checked: ticked,
          disabled: Boolean(held) || narrows(name, draft.users, next),
          onchange: () => change((edited) => (edited.customUsers = next)),
        }),
        h("span", {}, account)
      )
    );
  });
  if (items.length === 0) items.push(h("li", { className: "empty" }, "No accounts are known yet."));
  $("accounts-list").replaceChildren(...items);
  $("accounts-list").hidden = !listed;
  $("accounts-add").hidden = !listed;
  for (const control of $("accounts-add").elements) control.disabled = Boolean(held) || (locked && draft.users === "allcustom");
  const reason = held || (locked ? quoted(displayName(name)) + " is locked, so it can only be made to apply to more accounts." : "");
  $("accounts-held").textContent = reason;
  $("accounts-held").hidden = !reason;
}

export function changeAccounts() {
  const name = state.selected;
  const users = $("accounts-users").value;
  if (narrows(name, users, state.draft.customUsers)) return;
  // What was said about a name typed belongs to the list it was typed for.
  say("accounts-message", "", $("accounts-name"));
  change((edited) => (edited.users = users));
}

export function addAccount(event) {
  event.preventDefault();
  const field = $("accounts-name");
  const account = field.value.trim();
  if (!account) return say("accounts-message", "Write the account\u2019s short name first.", field);
  if (/[\s\u0000-\u001f\u007f-\u009f,]/u.test(account)) return say("accounts-message", "An account\u2019s short name has no spaces, commas or control characters.", field);
  if (state.draft.customUsers.includes(account)) return say("accounts-message", quoted(account) + " is ticked already.", field);
  const next = state.draft.customUsers.concat([account]);
  if (narrows(state.selected, state.draft.users, next)) {
    return say("accounts-message", quoted(displayName(state.selected)) + " is locked, so the accounts it applies to can\u2019t be narrowed.", field);
  }
  say("accounts-message", "", field);
  field.value = "";
  change((edited) => (edited.customUsers = next));
}

export function wireAccounts() {
  $("accounts-users").addEventListener("change", changeAccounts);
  $("accounts-add").addEventListener("submit", addAccount);
}
