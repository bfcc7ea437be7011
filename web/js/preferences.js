// Preferences: every global option, grouped as a user looks for them, with what each does. A change
// is saved at once, through Stillmoor Blocker, which refuses what its lock guard or the settings
// password does not allow; while a block is locked, what it would refuse is offered disabled, with
// the reason.
import { $, h, quoted, say, status } from "./dom.js";
import { answeredSettings, changeAnswer, changeProblem, isDone, patience, request } from "./bridge.js";
import { BLOCK_ORDERS, editable, hasSettingsPassword, isAreaProtected, onChange, state } from "./model.js";
import { openDialog } from "./dialogs.js";
import { showSettings, updateTheme } from "./refresh.js";
import { saveDocument, savedText } from "./saving.js";
import { anyBlockLocked, defaultOf, loadRules, optionRule } from "./rules.js";
import { heldBlocksWords } from "./texts.js";
import { showClockFields } from "./times.js";

const ON_LINUX = "Does nothing on Linux: ";
const NO_WINDOW_BY_ITSELF = ON_LINUX + "the settings window never opens by itself there; open it with \u201c-open-blocker\u201d.";
const NO_SYSTEM_SETTINGS = ON_LINUX + "there is no System Settings to close.";

// Each item sets one option (`option`) or one member of the page's own state (`additional`).
// `kind`: "switch" (a flag: on when exactly "true", or with `onUnlessFalse` when anything but
// "false"), "choice" (one of `choices`), "minutes" (lead times in minutes, a list) or "seconds".
// What an option means when the document lacks it is Stillmoor Blocker's to say (`defaultOf`).
const GROUPS = [
  {
    title: "Appearance and time",
    items: [
      {
        option: "theme",
        kind: "choice",
        label: "Appearance",
        choices: [
          ["light", "Light"],
          ["dark", "Dark"],
          ["system", "As the system"],
        ],
        about: "The page\u2019s colours, and those of the statistics charts.",
        linux: "On Linux the system\u2019s appearance is never reported, so \u201cAs the system\u201d is light.",
      },
      {
        option: "show24hour",
        kind: "switch",
        label: "Show times on the 24-hour clock",
        about: "21:30 rather than 9:30 PM, in every list and time field of the page. Time fields take either form.",
      },
      {
        option: "weekStart",
        kind: "choice",
        label: "Weeks start on",
        choices: [
          ["sunday", "Sunday"],
          ["monday", "Monday"],
        ],
        about: "The first day in a schedule\u2019s days, and where a new weekly allowance begins.",
      },
      {
        additional: "blocksOrder",
        kind: "choice",
        label: "Order of the block list",
        choices: BLOCK_ORDERS,
      },
    ],
  },
  {
    title: "Start-up and the window",
    items: [
      {
        option: "openStartup",
        kind: "switch",
        label: "Open the settings window when you log in",
        linux: NO_WINDOW_BY_ITSELF,
      },
      {
        option: "openStartupTray",
        kind: "switch",
        label: "At login, start in the menu bar only",
        linux: NO_WINDOW_BY_ITSELF,
      },
      {
        option: "closeToTray",
        kind: "switch",
        onUnlessFalse: true,
        label: "Keep the window closed when Stillmoor Blocker starts",
        about: "It stays in the menu bar, where its menu opens the window.",
        linux: NO_WINDOW_BY_ITSELF,
      },
    ],
  },
  {
    title: "What the page shows",
    items: [
      {
        option: "showNoLockSet",
        kind: "switch",
        onUnlessFalse: true,
        label: "Say when a block has no lock",
        about: "A reminder in the block\u2019s settings that, once started, it can be stopped at any time.",
      },
      {
        option: "showNoSchedule",
        kind: "switch",
        onUnlessFalse: true,
        label: "Say when a block has no schedule",
        about: "A reminder in the block\u2019s settings that it runs all the time once started, or that its schedule has no periods yet.",
      },
      {
        option: "showAutostart",
        kind: "switch",
        onUnlessFalse: true,
        label: "Show in the block list when a block starts by itself",
      },
      {
        option: "showEditBreakSchedule",
        kind: "switch",
        onUnlessFalse: true,
        label: "Offer a break for each period of a schedule",
        about: "Off, a block\u2019s break or allowance is set once for the block and all its periods alike.",
      },
      {
        additional: "scheduleShowAll",
        kind: "switch",
        label: "List every period of a schedule in the block list",
        about: "Off, the list says how many periods a block has.",
      },
      {
        option: "showExtensionWarning",
        kind: "switch",
        label: "Remind me to install the browser extension",
        about: "A note in Browsers: websites are blocked only in browsers that have Stillmoor Blocker\u2019s extension.",
      },
    ],
  },
  {
    title: "Notifications",
    items: [
      { option: "notifyStart", kind: "switch", label: "When a scheduled block starts" },
      { option: "notifyEnd", kind: "switch", label: "When a scheduled block ends" },
      { option: "notifyWarning", kind: "switch", label: "Before a scheduled block starts" },
      { option: "notifyWarningPeriod", kind: "minutes", label: "Minutes before its start" },
      { option: "notifyAutostart", kind: "switch", label: "When a block starts by itself" },
      { option: "notifyWarningAutostart", kind: "switch", label: "Before a block starts by itself" },
      { option: "notifyWarningAutostartPeriod", kind: "minutes", label: "Minutes before it starts" },
      { option: "notifyDone", kind: "switch", label: "When a timed lock ends" },
      { option: "notifyDoneRange", kind: "switch", label: "When a time-window lock ends" },
      { option: "notifyDoneDelay", kind: "switch", label: "When a delay lock ends" },
      { option: "notifyAllowance", kind: "switch", label: "When an allowance or a reward is used up" },
      { option: "notifyWarningAllowance", kind: "switch", label: "When an allowance or a reward is about to run out" },
      { option: "notifyAllowancePeriod", kind: "minutes", label: "Minutes left when warned" },
      { option: "notifyBreak", kind: "switch", label: "When a pomodoro break starts and ends" },
      { option: "notifyDelayStart", kind: "switch", label: "When a delay break starts" },
      { option: "notifyBreakEnd", kind: "switch", label: "When a delay or random-text break ends" },
      { option: "notifyBlock", kind: "switch", label: "When an application is blocked" },
      {
        option: "notifyIntense",
        kind: "switch",
        label: "Show the most important ones as alerts to be dismissed",
        about: "Warnings before a block starts, and the like, wait on screen until you answer them.",
        linux: "On Linux such alerts are written to Stillmoor Blocker\u2019s console instead of shown, so these notifications are not seen on screen.",
      },
    ],
  },
  {
    title: "Applications",
    items: [
      {
        option: "blockMode",
        kind: "choice",
        label: "Blocked applications are",
        choices: [
          ["minimize", "Hidden"],
          ["exit", "Quit"],
        ],
        about: "What becomes of an application that a running block blocks.",
      },
    ],
  },
  {
    title: "Browsers",
    items: [
      {
        option: "extensionGracePeriod",
        kind: "seconds",
        label: "Seconds a browser may run without the extension before it is closed",
      },
      {
        option: "blockUnsupported",
        kind: "switch",
        label: "Close browsers the extension does not support, web apps and web previews",
        about: "While a locked block with websites is running.",
        linux: "On Linux there are no Spotlight web previews; browsers and web apps are closed.",
      },
      {
        option: "forceAllowFile",
        kind: "switch",
        label: "Count the extension as working only when it may open local files",
        about: "So a page saved to the computer can\u2019t be opened unblocked.",
      },
      { option: "blockEmbedded", kind: "switch", label: "Block blocked websites embedded in other pages", about: "Passed on to the browser extension." },
      { option: "blockInactive", kind: "switch", label: "Block blocked websites in background tabs too", about: "Passed on to the browser extension." },
      { option: "blockSplit", kind: "switch", label: "Block blocked websites in split views", about: "Passed on to the browser extension." },
      {
        option: "blockCharity",
        kind: "switch",
        onUnlessFalse: true,
        label: "Refuse every pause of the blocks",
        about: "Both the 10-minute pause a browser extension can ask for, after a donation, and \u201cPause every block\u201d in Blocks.",
      },
      {
        option: "blockAllowance",
        kind: "switch",
        label: "Tell the extension when an allowance is being used",
        about: "While a block\u2019s allowance or reward is open, the browser extension is told it is a break in use rather than the block\u2019s lock.",
      },
    ],
  },
  {
    title: "Protecting the computer",
    items: [
      {
        option: "blockInstaller",
        kind: "switch",
        label: "Keep Stillmoor Blocker from being installed over or removed while a block is on",
        linux: ON_LINUX + "there is no installer; the marker it would read is still written.",
      },
      {
        option: "blockTaskManager",
        kind: "switch",
        label: "Close Activity Monitor while a block is blocking",
        linux: ON_LINUX + "there is no Activity Monitor.",
      },
      {
        option: "blockTaskManagerChrome",
        kind: "switch",
        label: "End Quick Look previews while a block is blocking",
        about: "Whenever Finder is in front.",
        linux: ON_LINUX + "there is no Finder or Quick Look.",
      },
      { option: "blockTimeChange", kind: "switch", label: "Close the Date & Time settings while a block is on", linux: NO_SYSTEM_SETTINGS },
      { option: "blockLoginChange", kind: "switch", label: "Close the Login Items settings while a block is on", linux: NO_SYSTEM_SETTINGS },
      { option: "blockUserChange", kind: "switch", label: "Close the Users & Groups settings while a block is on", linux: NO_SYSTEM_SETTINGS },
      { option: "blockScreenTime", kind: "switch", label: "Close the Screen Time settings while a block is on", linux: NO_SYSTEM_SETTINGS },
    ],
  },
  {
    title: "Statistics",
    items: [
      {
        option: "statsEnabled",
        kind: "switch",
        label: "Record the time spent on websites and applications",
        about: "Allowances count the time from these records.",
      },
      { option: "statsEnabledIncognito", kind: "switch", label: "Record private browsing too" },
      {
        option: "statsStrict",
        kind: "switch",
        label: "Strict statistics",
        about: "Count every minute a blocked item is open, not only while it is in front; allowances then run out sooner.",
      },
    ],
  },
  {
    title: "The menu",
    items: [
      {
        option: "frostlockMode",
        kind: "switch",
        label: "List the device blocks in the menu",
        about: "After the other blocks, below a line.",
      },
    ],
  },
];

// The words of `passwordStrict`, in the order they are written.
const AREAS = [
  ["newblocks", "Starting blocks"],
  ["newwebs", "Changing blocks: editing, adding, renaming, deleting and stopping them"],
  ["stats", "Seeing and deleting the statistics"],
  ["settings", "These preferences"],
  ["overview", "Listing the blocks and their state on the command line"],
  ["lock", "Lock every new block with the settings password"],
];

// The word the settings of a new install hold beside the areas, which names none: kept, and not
// shown as one the user wrote.
const FIRST_SETTINGS_WORDS = ["blocks"];

const HELD = {
  onIsStricter: "A block is locked, so this stays on until its lock ends.",
  notFalseIsStricter: "A block is locked, so this stays on until its lock ends.",
  statisticsOn: "A block is locked and allowances count from the statistics, so they stay on until its lock ends.",
  exitIsStricter: "A block is locked, so blocked applications are quit until its lock ends.",
  shorterIsStricter: "A block is locked, so browsers can be given less time without the extension, not more, until its lock ends.",
  unknown: "A block is locked, so this stays as it is until its lock ends.",
};

// The settings password as given here, kept while the view is open, so that each change does not
// ask again. The page holds the document, password included; Stillmoor Blocker checks it again with
// every change.
let given = null;
let built = false;

function items() {
  return GROUPS.flatMap((group) => group.items);
}

function keyOf(item) {
  return item.option || item.additional;
}

function idOf(item) {
  return "pref-" + keyOf(item);
}

function recordOf(item) {
  return item.option ? "settings" : "additional";
}

function valueOf(item, settings = state.settings) {
  const value = settings[recordOf(item)][keyOf(item)];
  return typeof value === "string" ? value : defaultOf(recordOf(item), keyOf(item));
}

// The changes saved and not yet answered, oldest first: {record, key, value}. A field shows the
// value it was changed to until the answer to that change has come, never what an answer to an
// earlier save says, which was made before it.
const onTheirWay = new Set();

// The value the field of `key` in `record` shows: the latest change on its way, else `stored`.
function shownOr(record, key, stored) {
  let shown = stored;
  for (const change of onTheirWay) if (change.record === record && change.key === key) shown = change.value;
  return shown;
}

function shownValue(item) {
  return shownOr(recordOf(item), keyOf(item), valueOf(item));
}

function isOnItsWay(item) {
  return Array.from(onTheirWay).some((change) => change.record === recordOf(item) && change.key === keyOf(item));
}

// The document as the page has it when `change` is made: the one last answered, with the changes
// made before it that are still on their way.
function baseFor(change) {
  let base = state.settings;
  for (const earlier of onTheirWay) {
    if (earlier === change) break;
    base = { ...base, [earlier.record]: { ...base[earlier.record], [earlier.key]: earlier.value } };
  }
  return base;
}

function isOn(item, value) {
  return item.onUnlessFalse ? value !== "false" : value === "true";
}

// Why the settings password and what it protects stay as they are: the blocks held, and until when.
function passwordHeldText() {
  const { subject, until } = heldBlocksWords();
  return subject + ", so the settings password and what it protects stay as they are " + until + ".";
}

// What the lock guard keeps of the option now: null when nothing, else {text} with `whole` (the
// control is held), `choice` (that choice is held back) or `longer` (only a shorter value goes).
function heldNow(item) {
  if (!item.option || !anyBlockLocked()) return null;
  const value = valueOf(item);
  const rule = optionRule(item.option);
  switch (rule) {
    case "free":
      return null;
    case "onIsStricter":
    case "statisticsOn":
      return value === "true" ? { whole: true, text: HELD[rule] } : null;
    case "notFalseIsStricter":
      return value !== "false" ? { whole: true, text: HELD[rule] } : null;
    case "exitIsStricter":
      return value !== "minimize" ? { choice: "minimize", text: HELD[rule] } : null;
    case "shorterIsStricter":
      return { longer: true, text: HELD[rule] };
    case "fixed":
      return { whole: true, text: passwordHeldText() };
    default:
      return { whole: true, text: HELD.unknown };
  }
}

// The minutes fields hold one lead time or several: "10, 2".
function readMinutes(text) {
  const parts = String(text)
    .split(",")
    .map((part) => part.trim())
    .filter((part) => part !== "");
  if (parts.length === 0 || !parts.every((part) => /^[0-9]+$/.test(part) && Number(part) >= 1 && Number(part) <= 1440)) return null;
  return parts.map(Number).join(",");
}

function readSeconds(text) {
  const written = String(text).trim();
  if (!/^[0-9]+$/.test(written)) return null;
  const seconds = Number(written);
  // Stillmoor Blocker counts the grace period in whole tens of seconds.
  return seconds >= 10 && seconds <= 3600 && seconds % 10 === 0 ? String(seconds) : null;
}

const FIELD_PROBLEMS = {
  minutes: "Write whole minutes from 1 to 1440; several, separated by commas, give a warning at each.",
  seconds: "Write whole seconds in tens, from 10 to 3600.",
};

function isTyped(item) {
  return item.kind === "minutes" || item.kind === "seconds";
}

// Whether `text` in the field of `item` stands for the value stored, as written or as it reads.
function showsStored(item, text) {
  const stored = valueOf(item);
  return text === stored || (item.kind === "minutes" ? readMinutes(text) : readSeconds(text)) === stored;
}

// The fields that still show what the page refused to save: their refusal stands beside them.
const refused = new Set();

function refuse(item, field, problem) {
  refused.add(keyOf(item));
  say(idOf(item) + "-message", problem, field, true);
}

function showsRefused(item) {
  if (!refused.has(keyOf(item))) return false;
  const field = $(idOf(item));
  return field.getAttribute("aria-invalid") === "true" && !showsStored(item, field.value);
}

// What the foot says of a field that shows a value that was not saved.
function unsavedText(item) {
  const shown = $(idOf(item)).value.trim();
  const stored = valueOf(item);
  return (
    quoted(item.label) +
    (shown ? " still shows " + shown + "," : " is still empty,") +
    " which was not saved: " +
    (stored ? stored + " is kept." : "it stays empty.")
  );
}

// ---------------------------------------------------------------- building the view

function control(item) {
  const id = idOf(item);
  const data = item.option ? { "data-option": item.option } : { "data-additional": item.additional };
  if (item.kind === "switch") {
    const box = h("input", Object.assign({ type: "checkbox", id: id, onchange: () => changeItem(item) }, data));
    return [h("label", { className: "pref-label" }, box, " " + item.label)];
  }
  if (item.kind === "choice") {
    const select = h(
      "select",
      Object.assign({ id: id, onchange: () => changeItem(item) }, data),
      ...item.choices.map(([value, text]) => h("option", { value: value }, text))
    );
    return [h("label", { className: "pref-label", for: id }, item.label + " "), select];
  }
  const field = h(
    "input",
    Object.assign(
      { type: "text", id: id, size: "8", autocomplete: "off", "aria-describedby": id + "-message", onchange: () => changeItem(item) },
      item.kind === "seconds" ? { inputmode: "numeric" } : {},
      data
    )
  );
  return [h("label", { className: "pref-label", for: id }, item.label + " "), field];
}

function itemNode(item) {
  const id = idOf(item);
  return h(
    "div",
    { className: "pref", id: id + "-row" },
    ...control(item),
    item.about ? h("p", { className: "hint" }, item.about) : null,
    item.linux ? h("p", { className: "hint linux-note" }, item.linux) : null,
    h("p", { className: "hint held", id: id + "-held", hidden: true }),
    h("p", { className: "field-message", id: id + "-message", role: "alert", hidden: true })
  );
}

function passwordNode() {
  const areas = AREAS.map(([word, text]) =>
    h("label", {}, h("input", { type: "checkbox", value: word, className: "area", onchange: changeAreas }), " " + text)
  );
  return h(
    "fieldset",
    { id: "prefs-password" },
    h("legend", {}, "Settings password"),
    h("p", { id: "password-state" }),
    h(
      "form",
      { id: "password-form", className: "add", noValidate: true, onsubmit: setPassword },
      h("label", { for: "pref-password" }, "New password"),
      h("input", { type: "password", id: "pref-password", "data-option": "password", autocomplete: "new-password", "aria-describedby": "pref-password-message" }),
      h("label", { for: "pref-password-repeat" }, "Repeat it"),
      h("input", { type: "password", id: "pref-password-repeat", autocomplete: "new-password" }),
      h("button", { type: "submit", id: "password-set" }, "Set password"),
      h(
        "button",
        { type: "button", id: "password-remove", className: "danger", onclick: removePassword, "aria-describedby": "password-remove-message" },
        "Remove password"
      ),
      h("p", { className: "field-message", id: "password-remove-message", role: "alert", hidden: true })
    ),
    h("p", { className: "field-message", id: "pref-password-message", role: "alert", hidden: true }),
    h(
      "fieldset",
      { id: "pref-passwordStrict", "data-option": "passwordStrict" },
      h("legend", {}, "What it protects"),
      h(
        "label",
        {},
        h("input", { type: "checkbox", id: "area-everything", value: "true", onchange: changeAreas }),
        " Everything: all of the below, and anything else that asks for it"
      ),
      h("div", { className: "choices areas" }, ...areas),
      h("p", { className: "hint", id: "areas-kept", hidden: true }),
      h("p", { className: "hint" }, "It protects these only while a password is set. Where it protects something, the page asks for it."),
      h("p", { className: "field-message", id: "pref-passwordStrict-message", role: "alert", hidden: true })
    ),
    h("p", { className: "hint held", id: "pref-password-held", hidden: true })
  );
}

function build() {
  const groups = GROUPS.map((group) => h("fieldset", { className: "pref-group" }, h("legend", {}, group.title), ...group.items.map(itemNode)));
  $("prefs-body").replaceChildren(...groups.slice(0, 1), passwordNode(), ...groups.slice(1));
  built = true;
}

// ---------------------------------------------------------------- showing the values

function renderItem(item) {
  const field = $(idOf(item));
  const value = shownValue(item);
  const held = heldNow(item);
  if (item.kind === "switch") field.checked = isOn(item, value);
  else if (item.kind === "choice") {
    // A value the page does not offer is shown as such, and stays until another is chosen.
    const known = item.choices.some(([choice]) => choice === value);
    for (const extra of field.querySelectorAll("option.unknown")) extra.remove();
    if (!known) field.append(h("option", { value: value, className: "unknown" }, value));
    field.value = value;
    for (const option of field.options) option.disabled = Boolean(held && held.choice === option.value);
  } else {
    if (refused.has(keyOf(item)) && field.getAttribute("aria-invalid") === "true" && showsStored(item, field.value)) {
      // What was refused is what is stored now: nothing is left to put right.
      refused.delete(keyOf(item));
      say(idOf(item) + "-message", "", field);
    }
    // What the user is typing, still has to put right, or has sent, stays as written.
    if (field !== document.activeElement && field.getAttribute("aria-invalid") !== "true" && !isOnItsWay(item)) field.value = value;
  }
  field.disabled = Boolean(held && held.whole);
  const note = $(idOf(item) + "-held");
  note.textContent = held ? held.text : "";
  note.hidden = !held;
}

function areaWords(value) {
  return String(value)
    .split(",")
    .map((word) => word.trim())
    .filter((word) => word !== "" && word !== "false");
}

function renderPassword() {
  const password = hasSettingsPassword();
  const strict = strictNow();
  const held = heldNow({ option: "password" });
  $("password-state").textContent = password
    ? "A settings password is set. To change it, write the new one twice."
    : "No settings password is set.";
  $("password-set").textContent = password ? "Change password" : "Set password";
  $("password-remove").hidden = !password;
  const everything = strict === "true";
  $("area-everything").checked = everything;
  const words = areaWords(strict);
  for (const box of document.querySelectorAll("#pref-passwordStrict input.area")) {
    box.checked = everything || words.includes(box.value);
    box.disabled = Boolean(held) || everything;
  }
  $("area-everything").disabled = Boolean(held);
  const others = everything ? [] : words.filter((word) => !AREAS.some(([known]) => known === word) && !FIRST_SETTINGS_WORDS.includes(word));
  $("areas-kept").textContent = others.length ? "Also kept as written: " + others.join(", ") + " (Stillmoor Blocker asks for no such area)." : "";
  $("areas-kept").hidden = others.length === 0;
  for (const node of $("password-form").elements) node.disabled = Boolean(held);
  $("pref-password-held").textContent = held ? held.text : "";
  $("pref-password-held").hidden = !held;
}

function guardedByPassword() {
  return isAreaProtected("settings") && given === null;
}

// Shows the options as the document has them; the view is drawn once, then only its values change.
export function renderPreferences() {
  if (!state.settings || $("prefs-view").hidden) return;
  if (!built) build();
  const locked = guardedByPassword();
  $("prefs-gate").hidden = !locked;
  $("prefs-body").hidden = locked;
  $("prefs-locked").hidden = locked || !anyBlockLocked();
  if (locked) return;
  for (const item of items()) renderItem(item);
  renderPassword();
}

export function startPreferences() {
  $("prefs-gate").addEventListener("submit", unlock);
  onChange("document", () => {
    showClockFields();
    renderPreferences();
  });
  // A timed lock that ends frees what it held.
  onChange("allowances", renderPreferences);
}

// The view is shown or left. Leaving it forgets the settings password given here.
export function showPreferences(shown) {
  if (!shown) {
    given = null;
    $("prefs-unlock-password").value = "";
    return;
  }
  renderPreferences();
  loadRules().then(renderPreferences);
}

// Where the settings password guards the preferences, they open with it. Stillmoor Blocker says
// whether it is right, and checks it again at every change.
async function unlock(event) {
  event.preventDefault();
  const field = $("prefs-unlock-password");
  const answer = changeAnswer(await request("CheckSettingsPassword", { settingsPassword: field.value }, patience.answer));
  if (!isDone(answer)) return say("prefs-unlock-message", changeProblem(answer, "the check"), field);
  say("prefs-unlock-message", "", field);
  given = field.value;
  field.value = "";
  renderPreferences();
}

// ---------------------------------------------------------------- changing

// Whether Stillmoor Blocker asks for the settings password for this change: every save where it
// guards changes, options where it guards them, and the password itself whenever one is set.
function passwordNeeded(touchesPassword) {
  return isAreaProtected("newwebs") || isAreaProtected("settings") || Boolean(touchesPassword && hasSettingsPassword());
}

// Saves the change `edit` makes to a copy of the document; "" when stored, the reason otherwise,
// null when the user cancelled. Asks for the settings password where it is needed and not given.
// `change`, where the change is one on its way, is left out of the document it is made to.
async function store(title, edit, touchesPassword, passwords, change) {
  const attempt = async (extra) => {
    const base = baseFor(change);
    const edited = editable(base);
    edit(edited);
    const answer = await saveDocument(base, edited, extra, passwords);
    const current = answeredSettings(answer);
    if (current) {
      showSettings(current, answer.locks);
      updateTheme();
    }
    return isDone(answer) ? "" : changeProblem(answer, "the change");
  };
  if (!passwordNeeded(touchesPassword)) return attempt({});
  if (given !== null) return attempt({ settingsPassword: given });
  const input = h("input", { type: "password", className: "settings-password", autocomplete: "off" });
  const done = await openDialog({
    title: title,
    content: [h("p", { className: "password-field" }, h("label", {}, "Settings password ", input))],
    confirmLabel: "Go on",
    act: async () => {
      const problem = await attempt(input.value ? { settingsPassword: input.value } : {});
      if (!problem && !touchesPassword) given = input.value;
      return problem;
    },
  });
  return done ? "" : null;
}

// Shows what became of a change beside its control; the control shows the document as it is now.
// Stored, the foot says `done` (by default "Saved.", once no other change is on its way), or where
// a field shows a value that was not saved, `what` was saved and what each such field shows.
function tell(messageId, field, outcome, what, done = null) {
  renderPreferences();
  if (outcome === null) return status("Nothing was changed.");
  say(messageId, outcome, field);
  if (outcome) return status("");
  const unsaved = items().filter(showsRefused);
  status(unsaved.length ? [what].concat(unsaved.map(unsavedText)).join(" ") : done || savedText());
}

function newValue(item, field) {
  if (item.kind === "switch") return { value: field.checked ? "true" : "false" };
  if (item.kind === "choice") return { value: field.value };
  const value = item.kind === "minutes" ? readMinutes(field.value) : readSeconds(field.value);
  if (value === null) return { problem: FIELD_PROBLEMS[item.kind] };
  // Why it is held is said beside the field already: this says what was refused.
  const held = heldNow(item);
  if (held && held.longer && Number(value) > Number(valueOf(item))) {
    return { problem: "Not saved: " + value + " seconds is more than the " + valueOf(item) + " set now." };
  }
  return { value: value };
}

async function changeItem(item) {
  const field = $(idOf(item));
  const messageId = idOf(item) + "-message";
  // A field given back what is stored has nothing to save, even a value the page would not write.
  const wanted = isTyped(item) && showsStored(item, field.value) ? { value: valueOf(item) } : newValue(item, field);
  if (wanted.problem) return refuse(item, field, wanted.problem);
  refused.delete(keyOf(item));
  say(messageId, "", field);
  if (wanted.value === shownValue(item)) return renderPreferences();
  const key = keyOf(item);
  const outcome = await storeValue(recordOf(item), key, wanted.value, "Change \u201c" + item.label + "\u201d");
  if (field === document.activeElement && item.kind !== "switch" && item.kind !== "choice") field.blur();
  tell(messageId, field, outcome, quoted(item.label) + " is saved.");
  if (key === "show24hour") showClockFields();
}

// Saves `value` as the option `key` of `record`, shown in its field while it is on its way.
async function storeValue(record, key, value, title, touchesPassword) {
  const change = { record: record, key: key, value: value };
  onTheirWay.add(change);
  try {
    return await store(
      title,
      (edited) => {
        edited[record][key] = value;
      },
      touchesPassword,
      undefined,
      change
    );
  } finally {
    onTheirWay.delete(change);
  }
}

// What the areas show: the areas the settings password protects, or the change of them on its way.
function strictNow() {
  const strict = state.settings.settings.passwordStrict;
  return shownOr("settings", "passwordStrict", typeof strict === "string" ? strict : defaultOf("settings", "passwordStrict"));
}

function chosenAreas() {
  if ($("area-everything").checked) return "true";
  const kept = areaWords(strictNow() === "true" ? "" : strictNow()).filter((word) => !AREAS.some(([known]) => known === word));
  const ticked = Array.from(document.querySelectorAll("#pref-passwordStrict input.area:checked"), (box) => box.value);
  const words = ticked.concat(kept);
  return words.length ? words.join(",") : "false";
}

async function changeAreas() {
  const value = chosenAreas();
  const outcome = await storeValue("settings", "passwordStrict", value, "Change what the settings password protects", true);
  tell("pref-passwordStrict-message", $("area-everything"), outcome, "What the settings password protects is saved.");
}

async function setPassword(event) {
  event.preventDefault();
  const field = $("pref-password");
  const repeat = $("pref-password-repeat");
  if (!field.value) return say("pref-password-message", "Write the new password.", field);
  if (field.value !== repeat.value) return say("pref-password-message", "The two passwords are not the same.", repeat);
  say("pref-password-message", "", field);
  const password = field.value;
  const had = hasSettingsPassword();
  const outcome = await store(had ? "Change the settings password" : "Set the settings password", () => {}, true, { settings: password });
  if (outcome === "") {
    field.value = "";
    repeat.value = "";
    // Whoever set it knows it.
    given = password;
  }
  const words = had ? "The settings password was changed." : "The settings password was set.";
  tell("pref-password-message", field, outcome, words, words);
}

async function removePassword() {
  const outcome = await store("Remove the settings password", () => {}, true, { settings: "" });
  if (outcome === "") given = null;
  // Nothing typed is in question: the refusal stands beside the button.
  tell("password-remove-message", null, outcome, "The settings password was removed.", "The settings password was removed.");
}
