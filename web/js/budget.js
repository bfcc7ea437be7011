// A block's time budget: blocked whenever it runs, or an allowance of use first.
import { $, say } from "./dom.js";
import { budgetOfDraft, change, weekStartIndex } from "./model.js";

const PERIOD_MINUTES = { day: 1440, week: 10080, month: 44640, schedule: 1440 };
const PERIOD_WORDS = { day: "a day", week: "a week", month: "a month", schedule: "a scheduled period" };

export function parsedAllowance(text) {
  if (!text || !text.startsWith("allowance,")) return null;
  const fields = text.split(",");
  if (fields.length < 7) return null;
  return { amount: fields[1], unit: fields[2], period: fields[3], weekday: fields[4], hour: fields[5], minute: fields[6] };
}

function chosenKind() {
  const kind = document.querySelector('input[name="budget-kind"]:checked');
  return kind ? kind.value : null;
}

// The budget the form describes, as {text}, or why it describes none, as {problem}.
function formBudget() {
  const kind = chosenKind();
  if (!kind || kind === "other") return {};
  if (kind === "none") return { text: "none" };
  const unit = $("budget-unit").value === "h" ? "h" : "m";
  const period = $("budget-period").value;
  const most = Math.floor((PERIOD_MINUTES[period] || 1440) / (unit === "h" ? 60 : 1));
  const written = $("budget-amount").value.trim();
  const amount = /^[0-9]+$/.test(written) ? Number(written) : NaN;
  if (!(amount >= 1 && amount <= most)) {
    return {
      problem:
        "The allowance must be a whole number from 1 to " + most + (unit === "h" ? " hours" : " minutes") + ", the length of " +
        (PERIOD_WORDS[period] || "a day") + ".",
    };
  }
  const previous = parsedAllowance(budgetOfDraft());
  const weekday = previous ? previous.weekday : String(weekStartIndex());
  const hour = previous ? previous.hour : "0";
  const minute = previous ? previous.minute : "0";
  return { text: ["allowance", amount, unit, period, weekday, hour, minute].join(",") };
}

// Why the form's budget can't be saved, or "".
export function budgetProblem() {
  return formBudget().problem || "";
}

export function changeBudget() {
  const budget = formBudget();
  if (budget.problem) return say("budget-message", budget.problem, $("budget-amount"));
  say("budget-message", "", $("budget-amount"));
  if (budget.text === undefined) return;
  change((draft) => {
    draft.break = budget.text;
    for (const entry of draft.schedule) entry.break = budget.text;
  });
}

export function renderBudget(locked) {
  const text = budgetOfDraft();
  const allowance = parsedAllowance(text);
  const other = !allowance && text !== "none" && text !== "";
  $("budget-other-choice").hidden = !other;
  $("budget-other").textContent = other ? text : "";
  const kind = allowance ? "allowance" : other ? "other" : "none";
  for (const input of document.querySelectorAll('input[name="budget-kind"]')) {
    input.checked = input.value === kind;
    input.disabled = locked && input.value !== "none" && input.value !== kind;
  }
  // An amount the user is still putting right stays as written.
  if (allowance && $("budget-amount").getAttribute("aria-invalid") !== "true") {
    $("budget-amount").value = allowance.amount;
    $("budget-unit").value = allowance.unit === "h" ? "h" : "m";
    $("budget-period").value = ["day", "week", "month", "schedule"].includes(allowance.period) ? allowance.period : "day";
  }
  $("budget-allowance").hidden = kind !== "allowance";
  for (const id of ["budget-amount", "budget-unit", "budget-period"]) $(id).disabled = locked;
}
