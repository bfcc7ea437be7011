import { scheduleText } from "./schedule.js";

export function periodsText(entries) {
  return entries.map(scheduleText).join(", ");
}
