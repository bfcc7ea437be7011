// Device blocks: made from the page as the command line makes them, and what each does to the
// computer while it runs.
import { $, quoted, say, status } from "./dom.js";
import { USED_NAME, change, displayName, isDeviceBlock, isHeld, isNameUsed, nameFault, nameFaultText, nameProblem, notify, state } from "./model.js";
import { lockedRule } from "./rules.js";
import { deviceAction } from "./blocktext.js";
import { operateGuarded } from "./operations.js";

const ACTION = "frostlock:";

// Why `name` can't be a new device block's name, or "". Its key is "Frostlock," and the name;
// `self` is the device block's own key when it is renamed.
export function deviceNameProblem(name, self) {
  const fault = nameFault(name, true);
  if (fault === "blank") return "A device block needs a name.";
  if (fault) return nameFaultText(fault);
  if (state.settings && isNameUsed(state.settings.blocks, deviceKey(name), self)) return USED_NAME;
  return "";
}

function deviceKey(name) {
  return "Frostlock," + name;
}

// The stored name a block takes when renamed to the shown name `wanted`, or why it can't take it:
// a device block is renamed by its shown name and stays one. {key} or {problem}.
export function renamedKey(name, wanted) {
  if (wanted === displayName(name)) return { problem: "Write a new name." };
  const problem = isDeviceBlock(name) ? deviceNameProblem(wanted, name) : nameProblem(wanted, name);
  if (problem) return { problem: problem };
  return { key: isDeviceBlock(name) ? deviceKey(wanted) : wanted };
}

export async function addDeviceBlock(event) {
  event.preventDefault();
  const field = $("device-name");
  const name = field.value.trim();
  const problem = deviceNameProblem(name);
  if (problem) return say("device-name-message", problem, field);
  say("device-name-message", "", field);
  const action = $("device-new-action").value;
  const outcome = await operateGuarded("newwebs", "Add the device block " + quoted(name), "AddDeviceBlock", { name: name, action: action }, "adding the device block");
  if (outcome === null) return;
  if (outcome) return say("device-name-message", outcome, field);
  field.value = "";
  status("Device block " + quoted(name) + " added.");
  const key = deviceKey(name);
  if (state.settings.blocks[key]) notify("open", key);
}

// The editor of a device block shows what it does in place of its lists.
export function renderDevice() {
  const name = state.selected;
  const draft = state.draft;
  if (!name || !draft) return;
  const device = isDeviceBlock(name);
  // A device block starts only for a set time: the editor's hints say how long it then runs.
  $("block-type-continuous").textContent = device ? "Not on a schedule" : "All the time, once started";
  $("device-fieldset").hidden = !device;
  for (const id of ["web-fieldset", "exceptions-fieldset", "apps-fieldset"]) $(id).hidden = device;
  if (!device) return;
  // As the engine reads it, so that the editor shows what the block does.
  $("device-action").value = deviceAction(draft.apps);
  // Another action takes the entry it has away, which a locked block does not allow.
  $("device-action").disabled = lockedRule(name, "apps") !== null;
  $("device-action").title = isHeld(name) ? quoted(displayName(name)) + " is locked, so what it does stays as it is." : "";
}

export function changeDeviceAction() {
  const action = $("device-action").value;
  change((edited) => {
    edited.apps = edited.apps.filter((item) => !item.startsWith(ACTION)).concat([ACTION + action]);
  });
}

export function wireDevices() {
  $("device-add").addEventListener("submit", addDeviceBlock);
  $("device-action").addEventListener("change", changeDeviceAction);
}
