// Weekdays chosen with a box each, in the order the user's week starts with.
import { h } from "./dom.js";
import { DAY_NAMES, weekStartIndex } from "./model.js";

function order() {
  const first = weekStartIndex();
  return Array.from({ length: 7 }, (_, i) => (first + i) % 7);
}

// Shows the boxes in `container` with `checked` ticked; the boxes already there are kept, so that
// one just clicked keeps the focus.
export function renderDayBoxes(container, checked, disabled) {
  const days = order();
  const inputs = container.querySelectorAll("input[type=checkbox]");
  const same = inputs.length === 7 && days.every((day, i) => inputs[i].value === String(day));
  if (!same) {
    container.replaceChildren(...days.map((day) => h("label", {}, h("input", { type: "checkbox", value: String(day) }), " " + DAY_NAMES[day])));
  }
  for (const input of container.querySelectorAll("input[type=checkbox]")) {
    input.checked = checked.includes(Number(input.value));
    input.disabled = Boolean(disabled);
  }
}

export function checkedDays(container) {
  return Array.from(container.querySelectorAll("input[type=checkbox]:checked"), (input) => Number(input.value));
}
