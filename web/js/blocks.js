// The list of blocks, and what is done to a whole block: add, start, stop, import, export.
import { $, copy, h, quoted, say, status } from "./dom.js";
import { answeredSettings, askValue, changeAnswer, changeProblem, exportToFile, parsedJson, patience, request } from "./bridge.js";
import {
  NEW_BLOCK,
  TIMED_STARTS,
  blockNames,
  displayName,
  isDeviceBlock,
  isDirty,
  isLocked,
  nameProblem,
  notify,
  state,
  websiteEntry,
} from "./model.js";
import { allowanceText, lockLeftText, lockText } from "./texts.js";
import { confirmDialog, openDialog, settingsPasswordField } from "./dialogs.js";
import { refreshAllowances, showSettings } from "./refresh.js";
import { saveChange } from "./saving.js";

function timeLeftCell(name, block) {
  const lines = [];
  const lock = lockLeftText(block);
  if (lock) lines.push(h("span", { className: "line" }, "Lock: " + lock));
  const allowance = allowanceText(name, block);
  if (allowance) lines.push(h("span", { className: "line" }, "Allowance: " + allowance));
  return h("td", {}, ...lines);
}

export function renderBlocks() {
  const names = blockNames();
  $("blocks-empty").hidden = names.length > 0;
  $("blocks-table").hidden = names.length === 0;
  const rows = names.map((name) => {
    const block = state.settings.blocks[name];
    const running = block.enabled === "true";
    return h(
      "tr",
      { className: name === state.selected ? "selected" : "" },
      h(
        "th",
        { scope: "row" },
        h(
          "button",
          { type: "button", className: "link", title: displayName(name), onclick: () => notify("open", name) },
          h("span", { className: "block-name" }, displayName(name))
        )
      ),
      h("td", {}, running ? "Enabled" : "Disabled"),
      h("td", {}, block.type === "continuous" ? "All the time" : "On a schedule (" + block.schedule.length + ")"),
      h("td", {}, lockText(block.lock)),
      h("td", {}, String(block.web.length)),
      h("td", {}, String(block.apps.length)),
      timeLeftCell(name, block),
      h(
        "td",
        { className: "row-actions" },
        h(
          "button",
          { type: "button", className: running ? "stop" : "start", "aria-label": (running ? "Stop " : "Start ") + displayName(name), onclick: () => startOrStop(name) },
          running ? "Stop" : "Start\u2026"
        )
      )
    );
  });
  $("blocks-list").replaceChildren(...rows);
}

export async function addBlock(event) {
  event.preventDefault();
  const field = $("block-name");
  const name = field.value.trim();
  const problem = nameProblem(name);
  if (problem) return say("block-name-message", problem, field);
  if (isDirty()) return say("block-name-message", "Save or discard the changes to " + quoted(displayName(state.selected)) + " first.");
  say("block-name-message", "", field);
  const outcome = await saveChange("Add " + quoted(name), (edited) => {
    edited.blocks[name] = copy(NEW_BLOCK);
  });
  if (outcome === null) return;
  if (outcome) return say("block-name-message", outcome, field);
  field.value = "";
  // The new block is filled in from its first field on.
  if (state.settings.blocks[name]) notify("open", name, { focusFirstField: true });
}

export async function exportBlocks() {
  const blocks = {};
  for (const name of blockNames()) {
    const block = state.settings.blocks[name];
    blocks[name] = { web: block.web, exceptions: block.exceptions, apps: block.apps };
  }
  status("Choose where to save the blocks in the window that opened.");
  status(await exportToFile("ExportBlocks", { data: JSON.stringify({ blocks: blocks }, null, 2) }));
}

// Adds the lists of an exported file to the blocks of the same names, and makes the blocks that
// are missing; nothing is taken away.
export async function importBlocks() {
  const file = await askValue("blocksToImportString");
  if (typeof file !== "string") return;
  const parsed = file.startsWith("{") ? parsedJson(file) : undefined;
  const imported = parsed && typeof parsed.blocks === "object" && parsed.blocks !== null ? parsed.blocks : null;
  if (!imported) return status("This file holds no blocks.");
  const outcome = await saveChange("Import blocks", (edited) => {
    for (const [name, lists] of Object.entries(imported)) {
      if (nameProblem(name.trim(), name) || name !== name.trim() || typeof lists !== "object" || lists === null) continue;
      const block = edited.blocks[name] || (edited.blocks[name] = copy(NEW_BLOCK));
      for (const field of ["web", "exceptions", "apps"]) {
        if (!Array.isArray(lists[field])) continue;
        for (const entry of lists[field]) {
          const text = typeof entry === "string" ? entry.trim() : "";
          const usable = field === "apps" ? text !== "" && !text.endsWith("\\") : text !== "" && !websiteEntry(text).problem;
          if (usable && !block[field].includes(text)) block[field].push(text);
        }
      }
    }
  });
  if (outcome === null) return status("Nothing was imported.");
  status(outcome ? outcome + " Nothing was imported." : "Blocks imported.");
}

// ---------------------------------------------------------------- start and stop

export function startOrStop(name) {
  const block = state.settings && state.settings.blocks[name];
  if (!block) return;
  if (block.enabled === "true") stopBlock(name);
  else startBlock(name);
}

// Sends a start or stop and shows the document it leaves; "" when done, else why not.
async function ask(name, body) {
  const answer = changeAnswer(await request(name, body, patience.save));
  const current = answeredSettings(answer);
  if (current) showSettings(current);
  if (answer && answer.result === "done") {
    refreshAllowances();
    return "";
  }
  return changeProblem(answer, name === "StartBlock" ? "the start" : "the stop");
}

function choice(value, label, ...extra) {
  return h("label", { className: "choice" }, h("input", { type: "radio", name: "start-lock", value: value }), " " + label, ...extra);
}

// The dialog that offers the ways to start: with no lock, as set up, locked for one of the menu's
// durations, behind a password or behind random text. Stillmoor Blocker decides whether the block
// may be started so.
function startBlock(name) {
  const device = isDeviceBlock(name);
  const shown = quoted(displayName(name));
  const minutes = h("select", { id: "start-minutes", "aria-label": "Duration" }, ...TIMED_STARTS.map(([value, text]) => h("option", { value: String(value) }, text)));
  minutes.value = "30";
  const password = h("input", { type: "password", id: "start-password", autocomplete: "new-password", "aria-label": "Password for the lock" });
  const length = h("input", { type: "text", id: "start-length", inputmode: "numeric", value: "30", size: "5", "aria-label": "Characters of random text" });
  const choices = h(
    "fieldset",
    { className: "choices" },
    h("legend", {}, "How to start"),
    device ? null : choice("none", "Start with no lock"),
    choice("timed", device ? "Block this device for " : "Start and lock for ", minutes),
    choice("as-is", "Start as it is set up, with its own lock and schedule"),
    choice("password", "Start and lock it with a password: ", password),
    choice("randomText", "Start and lock it behind typing random text of ", length, " characters")
  );
  choices.querySelector(device ? "input[value=timed]" : "input[value=none]").checked = true;
  // Filling in a choice's field chooses it.
  for (const [field, value] of [[minutes, "timed"], [password, "password"], [length, "randomText"]]) {
    for (const kind of ["input", "change"]) {
      field.addEventListener(kind, () => (choices.querySelector("input[value=" + value + "]").checked = true));
    }
  }
  const settingsPassword = settingsPasswordField("newblocks");
  return openDialog({
    title: "Start " + shown,
    content: [choices, settingsPassword.node],
    confirmLabel: device ? "Block this device" : "Start",
    act: async () => {
      const lock = choices.querySelector("input[name=start-lock]:checked").value;
      const body = Object.assign({ name: name, lock: lock }, settingsPassword.body());
      if (lock === "timed") body.value = minutes.value;
      if (lock === "password") {
        if (!password.value) return "Write the password that will unlock the block.";
        body.value = password.value;
      }
      if (lock === "randomText") {
        if (!/^[0-9]+$/.test(length.value.trim())) return "Write the length of the random text as a number from 1 to 5000.";
        body.value = length.value.trim();
      }
      if (device && lock === "timed") {
        const sure = await confirmDialog(
          "Device Block Confirmation",
          "Are you sure you want to Block this device for " + minutes.selectedOptions[0].textContent + "?",
          "Yes"
        );
        if (!sure) return "Nothing was started.";
      }
      const problem = await ask("StartBlock", body);
      if (!problem) status(shown + " started." + startedLockText(name));
      return problem;
    },
  });
}

function startedLockText(name) {
  const block = state.settings.blocks[name];
  if (!block) return "";
  const left = lockLeftText(block);
  if (left) return " It is locked for " + left + ".";
  return isLocked(block) ? " It is locked." : "";
}

async function stopBlock(name) {
  const block = state.settings.blocks[name];
  const shown = quoted(displayName(name));
  const byPassword = block.lock === "password";
  const settingsPassword = settingsPasswordField("newwebs");
  if (!byPassword && !settingsPassword.node) {
    const problem = await ask("StopBlock", { name: name });
    status(problem || shown + " stopped.");
    return;
  }
  const password = h("input", { type: "password", id: "stop-password", autocomplete: "off" });
  const content = [settingsPassword.node];
  if (byPassword) content.unshift(h("p", {}, h("label", {}, "The block\u2019s password ", password)));
  await openDialog({
    title: "Stop " + shown,
    content: content,
    confirmLabel: "Stop",
    act: async () => {
      const body = Object.assign({ name: name }, settingsPassword.body());
      if (byPassword) body.password = password.value;
      const problem = await ask("StopBlock", body);
      if (!problem) status(shown + " stopped.");
      return problem;
    },
  });
}
