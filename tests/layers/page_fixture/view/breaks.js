import { scheduleText } from "./schedule.js";

export function breakLabel(entry) {
  return "Break of " + scheduleText(entry);
}
