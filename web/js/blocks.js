// The list of blocks, and what is done to a whole block: add, start, stop, import, export.
import { $, h, inSlices, nextTurn, quoted, restate, say, status } from "./dom.js";
import { answeredSettings, askValue, changeAnswer, changeProblem, exportToFile, fileProblem, isDone, isRefusal, parsedJson, patience, request } from "./bridge.js";
import {
  TIMED_STARTS,
  blockNames,
  displayName,
  entryKey,
  hasSettingsPassword,
  holdsControlCharacters,
  importingText,
  isDeviceBlock,
  isHeld,
  leavingProblem,
  lockOf,
  lockedUntil,
  nameFault,
  nameFaultText,
  nameProblem,
  notify,
  onChange,
  state,
  websiteEntry,
} from "./model.js";
import { allowanceText, breakSummary, fileProblemText, listText, lockStateText, lockedHowText, plural, someLinesText, startedHeldText, storedEnd, timeLeftText } from "./texts.js";
import { deviceAction, lockKind } from "./blocktext.js";
import { dateTimeText, endTimeText } from "./times.js";
import { confirmDialog, openDialog, settingsPasswordField } from "./dialogs.js";
import { runsLines } from "./runs.js";
import { refreshAllowances, showSettings } from "./refresh.js";
import { saveChange } from "./saving.js";
import { largerThanKept, loadRules, newBlock, rulesKnown } from "./rules.js";

// Words with each date and each time of day kept whole: a narrow column breaks between them, never
// inside "2026-12-14" or "11:27 PM".
function unbroken(text) {
  const nodes = [];
  let from = 0;
  for (const match of text.matchAll(/[0-9]{4}-[0-9]{2}-[0-9]{2}|[0-9]{1,2}:[0-9]{2}(?::[0-9]{2})?(?: [AP]M)?/g)) {
    if (match.index > from) nodes.push(text.slice(from, match.index));
    nodes.push(h("span", { className: "unbroken" }, match[0]));
    from = match.index + match[0].length;
  }
  if (from < text.length) nodes.push(text.slice(from));
  return nodes;
}

// The time left until the end stored for the block's lock, which the Lock column gives as a time
// of day; kept counting down while the page is open. Nothing where no end is stored: the Lock
// column says what holds the block then.
function timeLeftLines(name, block) {
  const lines = [];
  const end = storedEnd(name, block);
  if (end !== null) lines.push(h("span", { className: "line time-left", dataset: { end: String(end) } }, timeLeftText(end, Date.now())));
  const allowance = allowanceText(name, block);
  if (allowance) lines.push(h("span", { className: "line" }, "Allowance: " + allowance));
  return lines;
}

// A cell of the column `index`, labelled with the column's heading for a window too narrow for
// the columns side by side, where each block's cells stand one under the other.
function cell(index, ...children) {
  const heading = document.querySelectorAll("#blocks-table thead th")[index];
  return h("td", { "data-label": heading ? heading.textContent : "" }, ...children);
}

// What a device block does, in the words it was added with.
const DEVICE_DOES = { lock: "Locks the screen", logoff: "Logs you out", shutdown: "Shuts the computer down" };

// The cells of a block's lists: a device block has none, and says what it does across both.
function listCells(name, block) {
  if (!isDeviceBlock(name)) return [cell(4, String(block.web.length)), cell(5, String(block.apps.length))];
  return [h("td", { colspan: "2", className: "device-does", "data-label": "What it does" }, DEVICE_DOES[deviceAction(block.apps)])];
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
      cell(1, running ? "Enabled" : "Disabled"),
      cell(2, ...runsLines(name, block).map((line) => h("span", { className: "line" }, ...unbroken(line)))),
      cell(3, ...unbroken(lockStateText(name, block))),
      ...listCells(name, block),
      cell(6, ...timeLeftLines(name, block)),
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

function countDown() {
  const now = Date.now();
  for (const line of document.querySelectorAll("#blocks-list .time-left")) line.textContent = timeLeftText(Number(line.dataset.end), now);
}

// The block list follows the time: what is left counts down each second, and the word of a start
// made here gives way to the word of its end once the block has ended.
export function startBlockList() {
  onChange("document", followStarted);
  setInterval(countDown, 1000);
}

export async function addBlock(event) {
  event.preventDefault();
  const field = $("block-name");
  const name = field.value.trim();
  const problem = nameProblem(name);
  if (problem) return say("block-name-message", problem, field);
  const leaving = leavingProblem();
  if (leaving) return say("block-name-message", leaving);
  say("block-name-message", "", field);
  // What a new block holds is Stillmoor Blocker's to say.
  if (!(rulesKnown() || (await loadRules()))) return say("block-name-message", changeProblem(undefined, "adding the block"), field);
  const { said } = await saveChange("Add " + quoted(name), (edited) => {
    edited.blocks[name] = newBlock();
  });
  if (said === null) return;
  if (said) return say("block-name-message", said, field);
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

// The lists of a block in an exported file, as the page names them.
const IMPORTED_LISTS = { web: "websites", exceptions: "exceptions", apps: "applications" };

// A value of an exported file as it is written there, cut short where it is long.
function writtenValue(value) {
  const characters = Array.from(JSON.stringify(value));
  return characters.length > 60 ? characters.slice(0, 59).join("") + "\u2026" : characters.join("");
}

// What of an exported file's blocks can be taken: the lists of each block to take, each website
// entry as the list import takes it with its key (model.js `entryKey`), and what is left out and
// why, as words. Checked a slice at a time, the page taking clicks meanwhile.
async function importable(imported) {
  const taken = [];
  const devices = [];
  const refused = [];
  const notLists = [];
  const notText = [];
  const websites = [];
  const apps = [];
  const controls = [];
  for (const [name, lists] of Object.entries(imported)) {
    if (isDeviceBlock(name)) {
      // One that could not be added again under its name is told why.
      const fault = nameFault(displayName(name), true);
      if (fault) refused.push(quoted(displayName(name)) + " was skipped. " + nameFaultText(fault));
      else devices.push(quoted(displayName(name)));
      continue;
    }
    const trimmed = name.trim();
    const problem = nameProblem(trimmed, trimmed) || (name !== trimmed ? "A block\u2019s name can\u2019t begin or end with a space." : "");
    if (problem) {
      refused.push(quoted(name) + " was skipped. " + problem);
      continue;
    }
    if (typeof lists !== "object" || lists === null || Array.isArray(lists)) {
      refused.push(quoted(name) + " was skipped: it holds no lists.");
      continue;
    }
    const kept = {};
    for (const field of ["web", "exceptions", "apps"]) {
      kept[field] = [];
      // An entry the file lists twice is taken once.
      const keys = new Set();
      if (lists[field] === undefined) continue;
      if (!Array.isArray(lists[field])) {
        notLists.push("The " + IMPORTED_LISTS[field] + " of " + quoted(name) + " were left out: " + writtenValue(lists[field]) + " is no list of entries.");
        continue;
      }
      await inSlices(lists[field], (entry) => {
        if (typeof entry !== "string") {
          notText.push(writtenValue(entry));
          return;
        }
        const text = entry.trim();
        if (text === "") return;
        const website = field === "apps" ? null : websiteEntry(text);
        if (field === "apps" && holdsControlCharacters(text)) {
          controls.push(JSON.stringify(text).slice(1, -1));
          return;
        }
        if (field === "apps" ? text.endsWith("\\") : website.problem) {
          (field === "apps" ? apps : websites).push(text);
          return;
        }
        const taking = website ? website.entry : text;
        const key = entryKey(field, taking);
        if (keys.has(key)) return;
        keys.add(key);
        kept[field].push({ text: taking, key: key });
      });
    }
    taken.push([name, kept]);
  }
  const words = [];
  if (devices.length) {
    const one = devices.length === 1;
    words.push("Device blocks are not imported, so " + listText(devices) + (one ? " was" : " were") + " skipped: add " + (one ? "it" : "them") + " again as a new device block.");
  }
  words.push(...refused);
  words.push(...notLists);
  if (notText.length) {
    const one = notText.length === 1;
    const shown = notText.slice(0, 5);
    if (notText.length > 5) shown.push(notText.length - 5 + " more");
    words.push(notText.length + (one ? " entry that is no text was" : " entries that are no text were") + " left out: " + listText(shown) + ".");
  }
  if (websites.length) {
    const one = websites.length === 1;
    words.push(websites.length + (one ? " entry that is no website address was" : " entries that are no website address were") + " left out: " + someLinesText(websites) + ".");
  }
  if (apps.length) {
    const one = apps.length === 1;
    words.push(apps.length + (one ? " application entry ending in a backslash was" : " application entries ending in a backslash were") + " left out: " + someLinesText(apps) + ".");
  }
  if (controls.length) {
    const one = controls.length === 1;
    words.push(controls.length + (one ? " application entry holding control characters was" : " application entries holding control characters were") + " left out: " + someLinesText(controls) + ".");
  }
  return { taken: taken, skipped: words.join(" ") };
}

// The keys (model.js `entryKey`) of the lists of the blocks `names` as `document` has them, by
// the lists themselves, made a slice at a time.
async function listedKeys(document, names) {
  const keys = new Map();
  for (const name of names) {
    const block = document.blocks[name];
    if (!block) continue;
    for (const field of Object.keys(IMPORTED_LISTS)) {
      const list = block[field];
      if (!Array.isArray(list)) continue;
      const listed = new Set();
      await inSlices(list, (entry) => listed.add(entryKey(field, entry)));
      keys.set(list, listed);
    }
  }
  return keys;
}

// Adds the lists of an exported file to the blocks of the same names, and makes the blocks that
// are missing; nothing is taken away. The file is read and checked a slice at a time, the page
// taking clicks meanwhile, and no other import begins until it is saved.
export async function importBlocks() {
  if (state.importing) return status(importingText());
  const file = await askValue("blocksToImportString");
  if (typeof file !== "string") return;
  if (state.importing) return status(importingText());
  state.importing = { block: null };
  try {
    status(await takeBlocks(file));
  } finally {
    state.importing = null;
  }
}

// `block` with the entries of `lists` (of `importable`) that it does not list yet added at the end
// of each list, as a new block; `keyed` holds the keys of lists made already (`listedKeys`).
function withImported(block, lists, keyed) {
  const taken = { ...block };
  for (const [field, entries] of Object.entries(lists)) {
    const listed = keyed.get(block[field]) || new Set(block[field].map((entry) => entryKey(field, entry)));
    const added = entries.filter(({ key }) => !listed.has(key)).map(({ text }) => text);
    if (added.length) taken[field] = block[field].concat(added);
  }
  return taken;
}

// Adds the blocks of the file `file` to the document and saves it; what the page says of it.
async function takeBlocks(file) {
  const problem = fileProblem(file);
  if (problem) return fileProblemText(problem, "nothing was imported");
  status("Reading the blocks\u2026");
  await nextTurn();
  const parsed = file.startsWith("{") ? parsedJson(file) : undefined;
  const imported = parsed && typeof parsed.blocks === "object" && parsed.blocks !== null && !Array.isArray(parsed.blocks) ? parsed.blocks : null;
  if (!imported) return "This is not a file of blocks that the page can read: nothing was imported. Choose a file written by \u201cExport all blocks\u201d.";
  await nextTurn();
  const { taken, skipped } = await importable(imported);
  if (taken.length === 0) return skipped ? "Nothing was imported. " + skipped : "This file holds no blocks.";
  if (!(rulesKnown() || (await loadRules()))) return changeProblem(undefined, "the import");
  const keyed = await listedKeys(state.settings, taken.map(([name]) => name));
  // A file the document can't hold is told now, before anything is added.
  const grown = new Map(taken.map(([name, lists]) => [name, withImported(state.settings.blocks[name] || newBlock(), lists, keyed)]));
  const most = await largerThanKept(grown);
  if (most) {
    const these = taken.length === 1 ? "This block" : "These " + taken.length + " blocks";
    return these + " would make the settings larger than " + most + ", the most Stillmoor Blocker keeps: nothing was imported.";
  }
  const { said, answer } = await saveChange(
    "Import blocks",
    (edited) => {
      // Each block is replaced, never changed where the page's document holds it.
      for (const [name, lists] of taken) edited.blocks[name] = withImported(edited.blocks[name] || newBlock(), lists, keyed);
    },
    "the import"
  );
  if (said === null) return "Nothing was imported.";
  if (!said) return "Blocks imported." + (skipped ? " " + skipped : "");
  // Only a refusal says that nothing was imported; a save that got no answer may have been made.
  return isRefusal(answer) ? said + " Nothing was imported." : said;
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
  if (current) showSettings(current, answer.locks);
  if (isDone(answer)) {
    refreshAllowances();
    return "";
  }
  return changeProblem(answer, name === "StartBlock" ? "the start" : "the stop");
}

// A way to start. One that Stillmoor Blocker does not take for the block, by `refusal`, is greyed
// with the reason beside it, its fields with it.
function choice(value, label, refusal, ...extra) {
  const input = h("input", { type: "radio", name: "start-lock", value: value, disabled: Boolean(refusal) });
  if (!refusal) return h("label", { className: "choice" }, input, " " + label, ...extra);
  for (const field of extra) if (typeof field === "object" && field !== null) field.disabled = true;
  const reason = h("span", { className: "hint refusal", id: "start-" + value + "-refusal" }, " " + refusal);
  input.setAttribute("aria-describedby", reason.id);
  return h("label", { className: "choice refused" }, input, " " + label, ...extra, reason);
}

// Why Stillmoor Blocker does not take the start `value` for the block `name`, as it last said, or
// "" where it does (or has not said), or takes it with the settings password.
function startRefusal(name, value) {
  if (takenWithSettingsPassword(name, value)) return "";
  const starts = lockOf(name).starts;
  const reason = starts && typeof starts === "object" ? starts[value === "free" ? "timed" : value] : "";
  return typeof reason === "string" ? reason : "";
}

// Whether Stillmoor Blocker takes the start `value` for the block `name` only with the settings
// password, as it last said: the start changes the block's lock of it.
function takenWithSettingsPassword(name, value) {
  const words = lockOf(name).startsWithSettingsPassword;
  return Array.isArray(words) && words.includes(value === "free" ? "timed" : value);
}

const LONGEST_TIMED = 365 * 1440;
const FREE_UNITS = { minutes: 1, hours: 60, days: 1440 };

// What a start does to a block on a schedule, or "" when it leaves it so: every start of a website
// & app block but the one as set up, and a device block's start for a time, make it run all the
// time and drop its own break, which the user must hear of first.
function conversionWarning(name, block, lock) {
  if (!lock || block.type !== "scheduled" || lock === "as-is") return "";
  if (isDeviceBlock(name) && lock !== "timed" && lock !== "free") return "";
  const dropped = [];
  if (block.break !== "none") dropped.push("its break (" + breakSummary(block.break) + ")");
  if (block.schedule.some((entry) => entry.break !== "none")) dropped.push("the breaks of its periods");
  if (block.autostart === "schedule") dropped.push("its start at each scheduled period");
  return (
    quoted(displayName(name)) +
    " runs on a schedule. Started this way, it runs all the time from now on" +
    (dropped.length ? " and loses " + listText(dropped) : "") +
    ". Its periods are kept, but not followed. To keep it on its schedule, start it as it is set up."
  );
}

// How a block set up in advance starts when started as it is.
function asSetUpText(block) {
  const runs = block.type === "scheduled" ? "on its schedule" : "all the time";
  const lock = lockKind(block.lock) === "none" ? "with no lock" : "locked " + lockedHowText(block.lock, block);
  return "Start as it is set up: " + runs + ", " + lock;
}

// Whether the block is set up to start otherwise than with no lock, all the time: then starting it
// as it is set up comes first. A device block starts as it is set up only on its schedule; else
// for a set time.
function setUpInAdvance(name, block) {
  if (isDeviceBlock(name)) return block.type === "scheduled";
  return lockKind(block.lock) !== "none" || block.type === "scheduled";
}

// The words of the Start dialog's button for the start `lock`: a device block on a schedule is
// blocked at once only for a set time, and any other start of it leaves it to its schedule; one
// without a schedule blocks at once for its period.
function confirmLabel(device, block, lock) {
  if (!device) return "Start";
  const leftToSchedule = block.type === "scheduled" && lock !== "timed" && lock !== "free";
  return leftToSchedule ? "Start on its schedule" : "Block this device";
}

// The dialog that offers the ways to start: with no lock, as set up, locked for one of the menu's
// durations or for any time, behind a password or behind random text. Stillmoor Blocker decides
// whether the block may be started so: what it does not take is greyed, with its reason.
function startBlock(name) {
  const device = isDeviceBlock(name);
  const block = state.settings.blocks[name];
  const shown = quoted(displayName(name));
  const minutes = h("select", { id: "start-minutes", "aria-label": "Duration" }, ...TIMED_STARTS.map(([value, text]) => h("option", { value: String(value) }, text)));
  minutes.value = "30";
  const freeAmount = h("input", { type: "text", id: "start-free", inputmode: "numeric", size: "5", value: "2", "aria-label": "How long" });
  const freeUnit = h(
    "select",
    { id: "start-free-unit", "aria-label": "Unit" },
    h("option", { value: "minutes" }, "minutes"),
    h("option", { value: "hours" }, "hours"),
    h("option", { value: "days" }, "days")
  );
  freeUnit.value = "hours";
  const password = h("input", { type: "password", id: "start-password", autocomplete: "new-password", "aria-label": "Password for the lock" });
  // Where a lock holds the block to its random text, the start takes none shorter.
  const shortest = lockOf(name).shortestRandomText;
  const fewest = Number.isInteger(shortest) ? shortest : 1;
  const length = h("input", { type: "text", id: "start-length", inputmode: "numeric", value: String(Math.max(30, fewest)), size: "5", "aria-label": "Characters of random text" });
  const asSetUp = setUpInAdvance(name, block);
  const offer = (value, label, ...extra) => choice(value, label, startRefusal(name, value), ...extra);
  const choices = h(
    "fieldset",
    { className: "choices" },
    h("legend", {}, "How to start"),
    asSetUp ? offer("as-is", asSetUpText(block)) : null,
    device ? null : offer("none", "Start with no lock"),
    offer("timed", device ? "Block this device for " : "Start and lock for ", minutes),
    offer("free", device ? "Block this device for " : "Start and lock for ", freeAmount, " ", freeUnit),
    asSetUp ? null : offer("as-is", asSetUpText(block)),
    offer("password", "Start and lock it with a password: ", password),
    offer("randomText", "Start and lock it behind typing random text of ", length, " characters" + (fewest > 1 ? " (at least " + fewest + ")" : ""))
  );
  const warning = h("p", { id: "start-warning", className: "notice warning", role: "status", hidden: true });
  const chosen = () => {
    const checked = choices.querySelector("input[name=start-lock]:checked");
    return checked ? checked.value : "";
  };
  const confirmWords = document.createTextNode("");
  const warn = () => {
    warning.textContent = conversionWarning(name, block, chosen());
    warning.hidden = !warning.textContent;
    confirmWords.data = confirmLabel(device, block, chosen());
  };
  // The start as the block is set up comes first, where it is taken; else the first that is.
  const first = choices.querySelector(asSetUp ? "input[value=as-is]" : device ? "input[value=timed]" : "input[value=none]");
  const offered = first.disabled ? choices.querySelector("input[name=start-lock]:not(:disabled)") : first;
  if (offered) offered.checked = true;
  choices.addEventListener("change", warn);
  // Filling in a choice's field chooses it.
  for (const [field, value] of [[minutes, "timed"], [freeAmount, "free"], [freeUnit, "free"], [password, "password"], [length, "randomText"]]) {
    for (const kind of ["input", "change"]) {
      field.addEventListener(kind, () => {
        choices.querySelector("input[value=" + value + "]").checked = true;
        warn();
      });
    }
  }
  warn();
  const byPassword = lockOf(name).startsWithSettingsPassword;
  const settingsPassword = settingsPasswordField(
    "newblocks",
    Array.isArray(byPassword) && byPassword.length ? "The block is locked with the settings password: a start that changes its lock takes it." : ""
  );
  return openDialog({
    title: "Start " + shown,
    content: [choices, h("p", { className: "hint", id: "start-whole-minute" }, "A lock for a time ends at a whole minute, once at least the time chosen has passed."), warning, settingsPassword.node],
    confirmLabel: confirmWords,
    act: async () => {
      const lock = chosen();
      if (!lock) return "Stillmoor Blocker takes none of these starts for " + shown + " now.";
      const body = Object.assign({ name: name, lock: lock === "free" ? "timed" : lock }, settingsPassword.body());
      let duration = minutes.selectedOptions[0].textContent;
      if (lock === "timed") body.value = minutes.value;
      if (lock === "free") {
        const written = freeAmount.value.trim();
        const total = /^[0-9]+$/.test(written) ? Number(written) * FREE_UNITS[freeUnit.value] : NaN;
        if (!(total >= 1 && total <= LONGEST_TIMED)) return "Write how long as a whole number, from 1 minute to 365 days.";
        body.value = String(total);
        // As the menu words a duration: "1 hour", "90 minutes".
        duration = plural(Number(written), freeUnit.value.slice(0, -1));
      }
      if (lock === "password") {
        if (!password.value) return "Write the password that will unlock the block.";
        body.value = password.value;
      }
      if (lock === "randomText") {
        if (!/^[0-9]+$/.test(length.value.trim())) return "Write the length of the random text as a number from 1 to 5000.";
        body.value = length.value.trim();
      }
      if (device && body.lock === "timed") {
        const sure = await confirmDialog("Device Block Confirmation", "Are you sure you want to Block this device for " + duration + "?", "Yes");
        if (!sure) return "Nothing was started.";
      }
      const problem = await ask("StartBlock", body);
      if (!problem) sayStarted(name);
      return problem;
    },
  });
}

// What the status line says of the last start made here, while it still says it: the block, when
// nothing holds it any more by itself (null where that does not come), and the words.
let started = null;

function sayStarted(name) {
  const shown = quoted(displayName(name));
  const known = Boolean(state.settings.blocks[name]);
  const end = known ? lockedUntil(name) : null;
  const held = known ? startedHeldText(name) : "";
  const words = shown + " started." + (held ? " " + held : "");
  status(words);
  started = { name: name, end: end, words: words };
}

// Once the block that a start spoke of has ended, or runs on with its lock over, the status line
// says so in place of the start's words, which it no longer holds true.
function followStarted() {
  if (!started) return;
  const { name, end, words } = started;
  if ($("status").textContent !== words) {
    started = null;
    return;
  }
  const block = state.settings.blocks[name];
  const running = Boolean(block) && block.enabled === "true";
  // Running on, it is as its start said while the lock said holds, or where none was said.
  if (running && (end === null || isHeld(name))) return;
  started = null;
  const now = Date.now();
  // The stored end, once it has come; else the block ended before it, as the page now learns.
  const at = end !== null && now >= end ? endTimeText(end) : dateTimeText(now);
  const shown = quoted(displayName(name));
  restate(words, running ? shown + " is no longer locked: its lock ended at " + at + "." : shown + " ended at " + at + ".");
}

// The stop of a running block: at once where nothing holds it, else with what opens its lock (its
// password, the settings password, a random text typed), which Stillmoor Blocker checks.
async function stopBlock(name) {
  const shown = quoted(displayName(name));
  const reading = lockOf(name);
  const opens = reading.held && Array.isArray(reading.opens) ? reading.opens : [];
  const settingsPassword = settingsPasswordField(
    "newwebs",
    opens.includes("settingsPassword")
      ? hasSettingsPassword()
        ? "The block is locked with the settings password: it stops with it."
        : "The block is locked with the settings password, and none is set: it stops with this left empty."
      : ""
  );
  if (opens.includes("randomText")) return stopWithRandomText(name, shown, settingsPassword);
  const byPassword = opens.includes("password");
  if (!byPassword && !settingsPassword.node) {
    const problem = await ask("StopBlock", { name: name });
    status(problem || shown + " stopped.");
    return;
  }
  const password = h("input", { type: "password", id: "stop-password", autocomplete: "off" });
  const content = [settingsPassword.node];
  if (byPassword) {
    const empty = reading.hasPassword === false ? h("span", { className: "hint" }, " Its password is empty: leave this empty.") : null;
    content.unshift(h("p", {}, h("label", {}, "The block\u2019s password ", password), empty));
  }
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

// Stillmoor Blocker makes the text, shows it here to be typed (not pasted), and checks it: each
// try, right or wrong, uses its text up, and a wrong one brings a new text.
async function stopWithRandomText(name, shown, settingsPassword) {
  const text = h("p", { className: "random-text", id: "stop-random-shown" });
  const input = h("input", { type: "text", id: "stop-typed", autocomplete: "off", spellcheck: "false", "aria-label": "The text, typed" });
  input.addEventListener("paste", (event) => event.preventDefault());
  input.addEventListener("drop", (event) => event.preventDefault());
  const newText = async () => {
    const answer = changeAnswer(await request("RandomTextForStop", { name: name }, patience.answer));
    if (!isDone(answer) || typeof answer.text !== "string") return changeProblem(answer, "the random text");
    text.textContent = answer.text;
    input.value = "";
    return "";
  };
  const problem = await newText();
  if (problem) return status(problem);
  await openDialog({
    title: "Stop " + shown,
    content: [h("p", {}, shown + " is locked behind random text. Type this text to stop it:"), text, input, settingsPassword.node],
    confirmLabel: "Stop",
    act: async () => {
      const refused = await ask("StopBlock", Object.assign({ name: name, randomText: input.value }, settingsPassword.body()));
      if (!refused) {
        status(shown + " stopped.");
        return "";
      }
      const again = await newText();
      return again || refused;
    },
  });
}
