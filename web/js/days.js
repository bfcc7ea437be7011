// Weekdays chosen with a box each, in the order the user's week starts with.
import { h } from "./dom.js";
import { DAY_NAMES, weekStartIndex } from "./model.js";

function order() {
  const first = weekStartIndex();
  return Array.from({ length: 7 }, (_, i) => (first + i) % 7);
}

function daysKey(days) {
  return Array.from(new Set(days))
    .sort((a, b) => a - b)
    .join("");
}

// Shows the boxes in `container` with `checked` ticked; the boxes already there are kept, so that
// one just clicked keeps the focus. Ticks the user changed and nothing took in stay while `checked`
// is what the boxes were last drawn with, as when a document draws the same block again; `fresh`
// draws `checked` whatever is ticked, as when a block opens.
export function renderDayBoxes(container, checked, disabled, fresh = false) {
  const days = order();
  const ticked = !fresh && container.dataset.drawn === daysKey(checked) ? checkedDays(container) : checked;
  const inputs = container.querySelectorAll("input[type=checkbox]");
  const same = inputs.length === 7 && days.every((day, i) => inputs[i].value === String(day));
  if (!same) {
    container.replaceChildren(...days.map((day) => h("label", {}, h("input", { type: "checkbox", value: String(day) }), " " + DAY_NAMES[day])));
  }
  for (const input of container.querySelectorAll("input[type=checkbox]")) {
    input.checked = ticked.includes(Number(input.value));
    input.disabled = Boolean(disabled);
  }
  container.dataset.drawn = daysKey(checked);
}

export function checkedDays(container) {
  return Array.from(container.querySelectorAll("input[type=checkbox]:checked"), (input) => Number(input.value));
}

// The days ticked in `container` where they are not those it was last drawn with; null where they are.
export function untakenDays(container) {
  const ticked = checkedDays(container);
  return daysKey(ticked) === (container.dataset.drawn || "") ? null : ticked;
}
